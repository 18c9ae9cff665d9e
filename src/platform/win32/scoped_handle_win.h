// Ownership of a Win32 file handle: closed exactly once, also on early returns.
#pragma once

#include <windows.h>

namespace quorvent::platform::win32 {

class ScopedHandle {
public:
    explicit ScopedHandle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    ~ScopedHandle() {
        // A close that fails here has no one left to report to; paths that
        // care about the outcome call close() themselves first.
        if (valid()) {
            (void)CloseHandle(handle_);
        }
    }

    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;

    // CreateFileA reports failure as INVALID_HANDLE_VALUE, other calls as null.
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE && handle_ != nullptr; }
    HANDLE get() const { return handle_; }

    // Closes now and tells whether the system accepted the close; the handle
    // is given up either way, since a failed CloseHandle must not be retried.
    bool close() {
        if (!valid()) {
            return true;
        }
        HANDLE handle = handle_;
        handle_ = INVALID_HANDLE_VALUE;
        return CloseHandle(handle) != FALSE;
    }

private:
    HANDLE handle_;
};

}  // namespace quorvent::platform::win32
