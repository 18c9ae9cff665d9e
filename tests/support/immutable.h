// chattr +i for a test: a file that refuses writes and attribute changes
// even to root, made writable again however the test ends.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>
#include <utility>

namespace quorvent::testbed {

class Immutable {
public:
    explicit Immutable(std::string path) : path_(std::move(path)) { set_ = Set(true); }
    ~Immutable() {
        if (set_) Set(false);
    }
    Immutable(const Immutable&) = delete;
    Immutable& operator=(const Immutable&) = delete;

    // False where the volume cannot make a file immutable.
    bool ok() const { return set_; }

private:
    bool Set(bool on) const {
        const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) return false;
        int flags = 0;
        bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        if (done) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        }
        ::close(fd);
        return done;
    }

    std::string path_;
    bool set_ = false;
};

}  // namespace quorvent::testbed
