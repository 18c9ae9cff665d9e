// Failures of platform calls as values: the failing call, the path it was
// made on, the system's error number and the system's text for it.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace quorvent::platform {

struct Error {
    int code = 0;          // errno, or GetLastError() on Windows
    std::string call;      // the system call that failed ("open", "fsetxattr", ...)
    std::string path;      // the path or stream path it was made on (display form)
    std::string text;      // the system's text for code, in the system code page
    bool overLimit = false;  // a read found more than it was allowed to take
};

// Success, or the error of the first call that failed.
class Status {
public:
    Status() = default;
    Status(Error error) : error_(std::move(error)) {}  // NOLINT: implicit on purpose

    bool ok() const { return !error_.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error& error() const { return *error_; }

private:
    std::optional<Error> error_;
};

template <class T>
class ErrorOr {
public:
    ErrorOr(T value) : v_(std::move(value)) {}      // NOLINT: implicit on purpose
    ErrorOr(Error error) : v_(std::move(error)) {}  // NOLINT: implicit on purpose

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() { return std::get<0>(v_); }
    const T& value() const { return std::get<0>(v_); }
    T& operator*() { return value(); }
    const T& operator*() const { return value(); }
    T* operator->() { return &value(); }
    const Error& error() const { return std::get<1>(v_); }

private:
    std::variant<T, Error> v_;
};

}  // namespace quorvent::platform
