// The real system calls behind the POSIX backend's overridable table.
#include "platform/posix/syscalls_posix.h"

#include <fcntl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>

namespace quorvent::platform::posix {
namespace {

// Passes each table entry on to its libc call and owns the one mutable copy of the table. The
// forwarders add no checks and no retries, so return values and errno reach the caller untouched.
// kReal never changes; g_active starts as a copy of it and is handed out by reference, so a
// replaced entry takes effect for later calls through it until a SyscallsOverride is destroyed.
int OpenWithMode(const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }
ssize_t Read(int fd, void* buffer, std::size_t count) { return ::read(fd, buffer, count); }
int Ftruncate(int fd, off_t length) { return ::ftruncate(fd, length); }
int Fsync(int fd) { return ::fsync(fd); }
int Close(int fd) { return ::close(fd); }
int Stat(const char* path, struct stat* info) { return ::stat(path, info); }
int Fstat(int fd, struct stat* info) { return ::fstat(fd, info); }
ssize_t Getxattr(const char* path, const char* name, void* value, std::size_t size) {
    return ::getxattr(path, name, value, size);
}
int Setxattr(const char* path, const char* name, const void* value, std::size_t size, int flags) {
    return ::setxattr(path, name, value, size, flags);
}
ssize_t Listxattr(const char* path, char* list, std::size_t size) { return ::listxattr(path, list, size); }
int Removexattr(const char* path, const char* name) { return ::removexattr(path, name); }
int Unlink(const char* path) { return ::unlink(path); }
ssize_t Pread(int fd, void* buffer, std::size_t count, off_t offset) { return ::pread(fd, buffer, count, offset); }
ssize_t Pwrite(int fd, const void* buffer, std::size_t count, off_t offset) {
    return ::pwrite(fd, buffer, count, offset);
}
int Fallocate(int fd, int mode, off_t offset, off_t length) { return ::fallocate(fd, mode, offset, length); }
int Rename(const char* from, const char* to) { return ::rename(from, to); }
int Mkdir(const char* path, mode_t mode) { return ::mkdir(path, mode); }
int Lstat(const char* path, struct stat* info) { return ::lstat(path, info); }
int Fchmod(int fd, mode_t mode) { return ::fchmod(fd, mode); }

// Filled by position, so the order must be that of the fields in Syscalls. Stat and Lstat share a
// signature: swapped, they would still compile and call the wrong one.
constexpr Syscalls kReal{
    OpenWithMode, Read,   Ftruncate, Fsync,  Close,     Stat,   Fstat, Getxattr, Setxattr, Listxattr,
    Removexattr,  Unlink, Pread,     Pwrite, Fallocate, Rename, Mkdir, Lstat,    Fchmod,
};

Syscalls g_active = kReal;

}  // namespace

Syscalls& ActiveSyscalls() { return g_active; }
const Syscalls& RealSyscalls() { return kReal; }

// Restores the whole table, not the state found at construction: with two nested, the inner one's
// end also drops the outer's replacements.
SyscallsOverride::~SyscallsOverride() { g_active = kReal; }

}  // namespace quorvent::platform::posix
