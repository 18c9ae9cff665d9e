// The private state folder on POSIX and the checked opening of its files.
#include "platform/posix/state_folder_posix.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <set>
#include <utility>

#include "platform/file_ops.h"
#include "platform/posix/io_posix.h"
#include "platform/state_folder.h"

namespace quorvent::platform::posix {
namespace {

std::string StateHome() {
    // A relative value is invalid by the XDG rules and is ignored.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') return state;
    std::string home;
    if (const char* h = std::getenv("HOME"); h != nullptr && h[0] == '/') {
        home = h;
    } else {
        struct passwd entry {};
        struct passwd* found = nullptr;
        char buffer[4096];
        if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found != nullptr &&
            found->pw_dir != nullptr) {
            home = found->pw_dir;
        }
    }
    return home.empty() ? std::string() : home + "/.local/state";
}

// What the checks found and the user was not told yet; a refusal is told
// once per folder and reason, however many saves meet it afterwards.
struct Notices {
    std::mutex lock;
    std::optional<StateFolderNotice> pending;
    std::set<std::pair<std::string, int>> refusalsTold;
};

Notices& TheNotices() {
    static Notices notices;
    return notices;
}

Error Refuse(const std::string& folder, StateFolderNotice::Reason reason, Error error) {
    error.kind = Error::Kind::Refused;
    Notices& notices = TheNotices();
    const std::lock_guard<std::mutex> held(notices.lock);
    if (notices.refusalsTold.insert({folder, error.code}).second) {
        StateFolderNotice notice;
        notice.kind = StateFolderNotice::Kind::Refused;
        notice.reason = reason;
        notice.folder = folder;
        notice.error = error;
        notices.pending = std::move(notice);
    }
    return error;
}

void TellTightened(const std::string& folder, mode_t oldMode) {
    Notices& notices = TheNotices();
    const std::lock_guard<std::mutex> held(notices.lock);
    StateFolderNotice notice;
    notice.kind = StateFolderNotice::Kind::Tightened;
    notice.folder = folder;
    notice.oldMode = static_cast<unsigned>(oldMode & 07777);
    notices.pending = std::move(notice);
}

// The folder is opened without following a link, so that what is checked
// is the folder itself; its owner and modes are read from that descriptor.
ErrorOr<bool> CheckFolder(const std::string& folder) {
    const int fd = ActiveSyscalls().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
    if (fd < 0) {
        const int code = errno;
        if (code == ENOENT) return false;
        const Error error = MakeError(code, "open", folder, {});
        if (code == ELOOP) return Refuse(folder, StateFolderNotice::Reason::Link, error);
        if (code == ENOTDIR) {
            // A link to a folder is refused as not being one (O_DIRECTORY
            // is looked at before O_NOFOLLOW): it is told as the link it is.
            struct stat info {};
            if (ActiveSyscalls().lstat(folder.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
                return Refuse(folder, StateFolderNotice::Reason::Link, MakeError(ELOOP, "open", folder, {}));
            return Refuse(folder, StateFolderNotice::Reason::NotAFolder, error);
        }
        return error;
    }
    ScopedFd owned(fd);
    struct stat info {};
    if (ActiveSyscalls().fstat(fd, &info) != 0) return LastError("fstat", folder, {});
    if (info.st_uid != geteuid())
        return Refuse(folder, StateFolderNotice::Reason::NotOwned, MakeError(EPERM, "fstat", folder, {}));
    if ((info.st_mode & 077) != 0) {
        if (ActiveSyscalls().fchmod(fd, info.st_mode & 07700) != 0) {
            return Refuse(folder, StateFolderNotice::Reason::NotTightened, LastError("fchmod", folder, {}));
        }
        TellTightened(folder, info.st_mode);
    }
    if (owned.closeChecked() != 0) return LastError("close", folder, {});
    return true;
}

}  // namespace

ErrorOr<std::string> PrivateStateFolder(bool make) {
    const std::string home = StateHome();
    if (home.empty()) return MakeError(ENOENT, "getpwuid_r", "~/.local/state", {});
    const std::string folder = home + "/quorvent";
    // Made folder by folder, private to the user, as the XDG rules ask;
    // parents that were there are left as they are.
    for (std::size_t slash = folder.find('/', 1); make; slash = folder.find('/', slash + 1)) {
        const std::string step = folder.substr(0, slash);
        if (ActiveSyscalls().mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) return LastError("mkdir", step, {});
        if (slash == std::string::npos) break;
    }
    auto checked = CheckFolder(folder);
    if (!checked) return checked.error();
    if (!*checked && make) return MakeError(ENOENT, "open", folder, {});
    return folder;
}

ErrorOr<int> OpenOwnFile(const std::string& path, int flags) {
    // O_NONBLOCK: a pipe planted under a journal's name would hold the open.
    const int fd = ActiveSyscalls().open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0);
    if (fd < 0) return LastError("open", path, {});
    ScopedFd owned(fd);
    struct stat info {};
    if (ActiveSyscalls().fstat(fd, &info) != 0) return LastError("fstat", path, {});
    if (!S_ISREG(info.st_mode)) return MakeError(EINVAL, "fstat", path, {});
    if (info.st_uid != geteuid()) return MakeError(EPERM, "fstat", path, {});
    return owned.release();
}

}  // namespace quorvent::platform::posix

namespace quorvent::platform {

std::optional<StateFolderNotice> CheckStateFolder() {
    (void)posix::PrivateStateFolder(true);
    posix::Notices& notices = posix::TheNotices();
    const std::lock_guard<std::mutex> held(notices.lock);
    return std::exchange(notices.pending, std::nullopt);
}

}  // namespace quorvent::platform
