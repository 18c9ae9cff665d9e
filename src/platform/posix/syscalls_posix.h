// The system calls of the POSIX backend, reached through one table so that
// tests can make a single call fail (a short write, a failed fsync) without
// faking the rest of the file system.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>

namespace quorvent::platform::posix {

// Every entry behaves like the libc function of the same name and sets errno
// the same way. open always takes a mode (ignored without O_CREAT) because a
// variadic function cannot sit in a table.
struct Syscalls {
    int (*open)(const char* path, int flags, mode_t mode);
    ssize_t (*read)(int fd, void* buffer, std::size_t count);
    int (*ftruncate)(int fd, off_t length);
    int (*fsync)(int fd);
    int (*close)(int fd);
    int (*stat)(const char* path, struct stat* info);
    int (*fstat)(int fd, struct stat* info);
    ssize_t (*getxattr)(const char* path, const char* name, void* value, std::size_t size);
    int (*setxattr)(const char* path, const char* name, const void* value, std::size_t size, int flags);
    ssize_t (*listxattr)(const char* path, char* list, std::size_t size);
    int (*removexattr)(const char* path, const char* name);
    int (*unlink)(const char* path);
    ssize_t (*pread)(int fd, void* buffer, std::size_t count, off_t offset);
    ssize_t (*pwrite)(int fd, const void* buffer, std::size_t count, off_t offset);
    int (*fallocate)(int fd, int mode, off_t offset, off_t length);
    int (*rename)(const char* from, const char* to);
    int (*mkdir)(const char* path, mode_t mode);
    int (*lstat)(const char* path, struct stat* info);
    int (*fchmod)(int fd, mode_t mode);
};

// The table every call of the backend goes through. Tests may replace
// entries; RealSyscalls() holds the libc defaults to restore or to call on.
Syscalls& ActiveSyscalls();
const Syscalls& RealSyscalls();

// Puts the real table back when it leaves scope, whatever a test replaced.
class SyscallsOverride {
public:
    SyscallsOverride() = default;
    ~SyscallsOverride();
    SyscallsOverride(const SyscallsOverride&) = delete;
    SyscallsOverride& operator=(const SyscallsOverride&) = delete;

    Syscalls* operator->() { return &ActiveSyscalls(); }
};

}  // namespace quorvent::platform::posix
