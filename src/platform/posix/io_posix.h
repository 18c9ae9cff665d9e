// What the POSIX backend's files share: errors made from errno, a descriptor
// that closes itself on failure paths, and whole reads and writes at an
// offset that go on through interruptions and short counts.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/posix/syscalls_posix.h"
#include "platform/result.h"

namespace quorvent::platform::posix {

Error MakeError(int code, const char* call, const std::string& file, const std::string& stream);

// An Error for errno; call it right after the failing call.
Error LastError(const char* call, const std::string& file, const std::string& stream);

// Owns a descriptor. The destructor's close only runs on paths that already
// failed, where the first error is the one reported; the success path closes
// through closeChecked() and looks at the result.
class ScopedFd {
public:
    explicit ScopedFd(int fd = -1) : fd_(fd) {}
    ~ScopedFd() {
        if (fd_ >= 0) (void)ActiveSyscalls().close(fd_);
    }
    ScopedFd(const ScopedFd&) = delete;
    ScopedFd& operator=(const ScopedFd&) = delete;
    ScopedFd(ScopedFd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    ScopedFd& operator=(ScopedFd&& other) noexcept {
        if (this != &other) {
            if (fd_ >= 0) (void)ActiveSyscalls().close(fd_);
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    // The descriptor, no longer owned.
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    int closeChecked() {
        const int fd = fd_;
        fd_ = -1;
        return ActiveSyscalls().close(fd);
    }

private:
    int fd_;
};

// Writes every byte at offset. A write that takes nothing would take nothing
// forever and fails with EIO. Returns the bytes written so far in done.
bool PwriteAll(int fd, std::string_view bytes, off_t offset, std::size_t& done);

// Reads up to count bytes at offset; fewer only at the end of the file.
// Returns -1 with errno set on failure.
ssize_t PreadFull(int fd, char* buffer, std::size_t count, off_t offset);

}  // namespace quorvent::platform::posix
