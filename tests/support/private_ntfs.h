// An NTFS volume of one test's own: a small mkntfs image inside a test-bed
// folder, mounted by ntfs-3g, for tests that remount or pull it away.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace quorvent::testbed {

// Runs a program found on PATH with its output discarded; true when it
// exits with status 0.
inline bool RunTool(std::vector<std::string> argv) {
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    const pid_t pid = fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0) {
            (void)dup2(null, STDOUT_FILENO);
            (void)dup2(null, STDERR_FILENO);
        }
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0)
        if (errno != EINTR) return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class PrivateNtfs {
public:
    // folder: a fresh folder on a volume that can hold a loop-free image
    // (the Ext4 test-bed folder does).
    explicit PrivateNtfs(const std::string& folder) : image_(folder + "/ntfs.img"), mount_(folder + "/mnt") {}
    ~PrivateNtfs() {
        if (mounted_) (void)Detach();
        (void)::unlink(image_.c_str());
        (void)::rmdir(mount_.c_str());
    }
    PrivateNtfs(const PrivateNtfs&) = delete;
    PrivateNtfs& operator=(const PrivateNtfs&) = delete;

    // Makes the image; false (with why()) when mkntfs is missing or fails.
    bool Make(off_t bytes = 8 * 1024 * 1024) {
        const int fd = ::open(image_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, bytes) != 0) {
            if (fd >= 0) ::close(fd);
            return Fail("cannot make " + image_);
        }
        ::close(fd);
        if (::mkdir(mount_.c_str(), 0755) != 0 && errno != EEXIST) return Fail("cannot make " + mount_);
        if (!RunTool({"mkntfs", "-F", "-Q", "-q", image_})) return Fail("mkntfs failed or is not installed");
        return true;
    }

    // Mounts the image with ntfs-3g options ("" for the xattr interface,
    // "streams_interface=windows" for file:name paths). A volume that was
    // just pulled away may still be held by its daemon for a moment.
    bool Mount(const std::string& options) {
        for (int attempt = 0; attempt < 50; ++attempt) {
            std::vector<std::string> argv{"ntfs-3g"};
            if (!options.empty()) argv.insert(argv.end(), {"-o", options});
            argv.insert(argv.end(), {image_, mount_});
            if (RunTool(argv)) {
                mounted_ = true;
                return true;
            }
            ::usleep(100 * 1000);
        }
        return Fail("ntfs-3g could not mount " + image_);
    }

    bool Unmount() {
        for (int attempt = 0; attempt < 50; ++attempt) {
            if (::umount2(mount_.c_str(), 0) == 0) {
                mounted_ = false;
                return true;
            }
            ::usleep(100 * 1000);
        }
        return Fail("cannot unmount " + mount_);
    }

    // What "umount -l" does: the mount leaves the name space at once, while
    // whatever still uses it keeps it until done.
    bool Detach() {
        if (::umount2(mount_.c_str(), MNT_DETACH) != 0) return Fail("cannot detach " + mount_);
        mounted_ = false;
        return true;
    }

    const std::string& mountPoint() const { return mount_; }
    const std::string& why() const { return why_; }

private:
    bool Fail(std::string why) {
        why_ = std::move(why);
        return false;
    }

    std::string image_;
    std::string mount_;
    std::string why_;
    bool mounted_ = false;
};

}  // namespace quorvent::testbed
