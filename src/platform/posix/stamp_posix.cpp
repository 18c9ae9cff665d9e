// Stamps of streams on POSIX: stat of the file (or of ntfs-3g's stream path)
// and, for an attribute, the size query of its value.
#include "platform/stamp.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <time.h>

#include <cerrno>

#include "platform/posix/io_posix.h"
#include "platform/posix/stream_lists_posix.h"
#include "platform/posix/syscalls_posix.h"

namespace quorvent::platform {
namespace {

using posix::ActiveSyscalls;
using posix::LastError;

constexpr std::int64_t kNanos = 1000000000;

#ifndef XFS_SUPER_MAGIC
#define XFS_SUPER_MAGIC 0x58465342
#endif

// Local kernel file systems take change times from the kernel's coarse
// clock, which moves once per timer tick (10 ms at the slowest common rate).
// For the rest (FUSE daemons, network servers with clocks of their own, FAT's
// two seconds) nothing is known, so two seconds it is.
std::int64_t StepOfVolume(const std::string& file) {
    struct statfs info {};
    if (::statfs(file.c_str(), &info) != 0) return 2 * kNanos;
    switch (static_cast<unsigned long>(info.f_type)) {
    case EXT4_SUPER_MAGIC:  // also ext2 and ext3
    case TMPFS_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case XFS_SUPER_MAGIC:
        return 20 * 1000000;
    default:
        return 2 * kNanos;
    }
}

// Asked once per volume: a window checks every stream of a file at a time.
std::int64_t ClockStep(const std::string& file, dev_t volume) {
    thread_local dev_t lastVolume = 0;
    thread_local std::int64_t lastStep = 0;
    if (lastStep == 0 || lastVolume != volume) {
        lastStep = StepOfVolume(file);
        lastVolume = volume;
    }
    return lastStep;
}

std::int64_t Nanoseconds(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * kNanos + t.tv_nsec; }

bool Missing(int code) { return code == ENOENT || code == ENOTDIR || code == ENODATA || code == ENOTSUP; }

}  // namespace

ErrorOr<std::optional<StreamStamp>> StampStream(const std::string& file, const std::string& streamName) {
    auto& sys = ActiveSyscalls();
    const bool ownPath = !streamName.empty() && posix::ReachesStreamsByPath(file);
    const std::string path = ownPath ? file + streamName : file;
    struct stat info {};
    if (sys.stat(path.c_str(), &info) != 0) {
        if (Missing(errno)) return std::optional<StreamStamp>();
        return LastError("stat", file, streamName);
    }
    // A folder is no file, and a folder's attributes are no document's.
    if (S_ISDIR(info.st_mode)) return std::optional<StreamStamp>();
    StreamStamp stamp;
    stamp.volume = static_cast<std::uint64_t>(info.st_dev);
    stamp.file = static_cast<std::uint64_t>(info.st_ino);
    stamp.size = static_cast<std::uint64_t>(info.st_size);
    // Setting or removing an attribute, and on ntfs-3g writing any stream,
    // moves the file's change time too.
    stamp.changed = Nanoseconds(info.st_ctim);
    stamp.step = ClockStep(file, info.st_dev);
    if (!streamName.empty() && !ownPath) {
        const std::string attribute = std::string(posix::kUserPrefix) + streamName.substr(1);
        const ssize_t size = sys.getxattr(file.c_str(), attribute.c_str(), nullptr, 0);
        if (size < 0) {
            if (Missing(errno)) return std::optional<StreamStamp>();
            return LastError("getxattr", file, streamName);
        }
        stamp.size = static_cast<std::uint64_t>(size);
    }
    return std::optional<StreamStamp>(stamp);
}

bool StreamsHaveOwnPaths(const std::string& file) { return !file.empty() && posix::ReachesStreamsByPath(file); }

std::int64_t StampClockNow() {
    timespec now{};
    // The coarse clock is the one change times are taken from; it lags the
    // precise one by up to a tick, and a later "now" would vouch too early.
    if (::clock_gettime(CLOCK_REALTIME_COARSE, &now) != 0 && ::clock_gettime(CLOCK_REALTIME, &now) != 0) return 0;
    return Nanoseconds(now);
}

}  // namespace quorvent::platform
