// Failures of platform calls as values: the failing call, the path it was
// made on, the system's error number and the system's text for it.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>

namespace quorvent::platform {

struct Error {
    // What the failure meant beyond the system's code.
    enum class Kind {
        Call,       // the call failed as the code says
        OverLimit,  // a read found more than it was allowed to take
        NoJournal,  // the old bytes could not be kept aside, so the stream was left untouched
        Refused,    // the state folder is not the user's alone (a link, another's): not used
    };

    int code = 0;      // errno, or GetLastError() on Windows
    std::string call;  // the system call that failed ("open", "fsetxattr", ...)
    std::string path;  // the path or stream path it was made on (display form)
    std::string text;  // the system's text for code, in the system code page
    Kind kind = Kind::Call;
};

// Reading the error of a success or the value of a failure is a bug in the
// caller. Debug builds (the sanitizer build among them) stop on the spot.
// Release builds throw instead: the window reports the exception and the
// user keeps the open document, where stopping would lose unsaved edits.
inline void CheckResultAccess(bool allowed, const char* misuse) {
    if (allowed) return;
#ifdef NDEBUG
    throw std::logic_error(misuse);
#else
    std::fprintf(stderr, "result misused: %s\n", misuse);
    std::abort();
#endif
}

// Success, or the error of the first call that failed. The error is held
// apart: a success is one pointer, which matters where thousands of them
// are kept (one per stream read), and failures are rare.
class [[nodiscard]] Status {
public:
    Status() = default;
    Status(Error error) : error_(std::make_unique<Error>(std::move(error))) {}  // NOLINT: implicit on purpose
    Status(const Status& other) : error_(other.error_ ? std::make_unique<Error>(*other.error_) : nullptr) {}
    Status(Status&&) noexcept = default;
    Status& operator=(const Status& other) {
        if (this != &other) error_ = other.error_ ? std::make_unique<Error>(*other.error_) : nullptr;
        return *this;
    }
    Status& operator=(Status&&) noexcept = default;
    ~Status() = default;

    bool ok() const { return !error_; }
    explicit operator bool() const { return ok(); }
    const Error& error() const {
        CheckResultAccess(!ok(), "the error of a success was read");
        return *error_;
    }

private:
    std::unique_ptr<Error> error_;
};

template <class T>
class [[nodiscard]] ErrorOr {
public:
    ErrorOr(T value) : v_(std::move(value)) {}      // NOLINT: implicit on purpose
    ErrorOr(Error error) : v_(std::move(error)) {}  // NOLINT: implicit on purpose

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() {
        CheckResultAccess(ok(), "the value of a failure was read");
        return *std::get_if<0>(&v_);
    }
    const T& value() const {
        CheckResultAccess(ok(), "the value of a failure was read");
        return *std::get_if<0>(&v_);
    }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    const Error& error() const {
        CheckResultAccess(!ok(), "the error of a success was read");
        return *std::get_if<1>(&v_);
    }

private:
    std::variant<T, Error> v_;
};

}  // namespace quorvent::platform
