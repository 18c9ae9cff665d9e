// The file operations under the rollback journal on POSIX: descriptors
// through the backend's system-call table, flock for the lock, and the
// journals' folder under $XDG_STATE_HOME, checked to be the user's alone.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>

#include "platform/file_ops.h"
#include "platform/posix/io_posix.h"
#include "platform/posix/state_folder_posix.h"
#include "platform/posix/volume_id_posix.h"

namespace quorvent::platform {
namespace {

using posix::ActiveSyscalls;
using posix::LastError;
using posix::MakeError;
using posix::ScopedFd;

class PosixFile final : public OpenFile {
public:
    PosixFile(int fd, std::string file, std::string stream)
        : fd_(fd), file_(std::move(file)), stream_(std::move(stream)) {}

    ErrorOr<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t count) override {
        const ssize_t got = posix::PreadFull(fd_.get(), buffer, count, static_cast<off_t>(offset));
        if (got < 0) return LastError("read", file_, stream_);
        return static_cast<std::size_t>(got);
    }
    Status writeAt(std::uint64_t offset, std::string_view bytes) override {
        std::size_t done = 0;
        if (!posix::PwriteAll(fd_.get(), bytes, static_cast<off_t>(offset), done)) {
            return LastError("write", file_, stream_);
        }
        return {};
    }
    Status setLength(std::uint64_t length) override {
        return Check(ActiveSyscalls().ftruncate(fd_.get(), static_cast<off_t>(length)), "ftruncate");
    }
    ErrorOr<std::uint64_t> length() override {
        struct stat info {};
        if (ActiveSyscalls().fstat(fd_.get(), &info) != 0) return LastError("fstat", file_, stream_);
        return static_cast<std::uint64_t>(info.st_size);
    }
    Status reserve(std::uint64_t length) override {
        const int reserved = ActiveSyscalls().fallocate(fd_.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
        // ntfs-3g and others cannot reserve; there a write that runs out of space fails instead.
        if (reserved != 0 && (errno == EOPNOTSUPP || errno == ENOSYS)) return {};
        return Check(reserved, "fallocate");
    }
    Status sync() override { return Check(ActiveSyscalls().fsync(fd_.get()), "fsync"); }
    ErrorOr<bool> tryLock() override {
        if (::flock(fd_.get(), LOCK_EX | LOCK_NB) == 0) return true;
        if (errno == EWOULDBLOCK) return false;
        return LastError("flock", file_, stream_);
    }
    Status close() override { return Check(fd_.closeChecked(), "close"); }
    // Advice only: what it returns changes nothing that follows.
    void forgetCached() override { (void)::posix_fadvise(fd_.get(), 0, 0, POSIX_FADV_DONTNEED); }
    int fd() const { return fd_.get(); }

private:
    // Must run straight after the system call, since LastError reads errno.
    Status Check(int result, const char* call) const {
        if (result != 0) return LastError(call, file_, stream_);
        return {};
    }

    ScopedFd fd_;
    std::string file_;
    std::string stream_;
};

// File and stream are joined as they are, so a stream name has to bring its own separator.
// O_CLOEXEC keeps a child program from inheriting the descriptor, which would also keep a
// journal's lock alive.
ErrorOr<std::unique_ptr<PosixFile>> Open(const std::string& file, const std::string& stream, int flags, mode_t mode) {
    const int fd = ActiveSyscalls().open((file + stream).c_str(), flags | O_CLOEXEC, mode);
    if (fd < 0) return LastError("open", file, stream);
    return std::make_unique<PosixFile>(fd, file, stream);
}

ErrorOr<std::unique_ptr<OpenFile>> OpenAny(const std::string& file, const std::string& stream, int flags, mode_t mode) {
    auto opened = Open(file, stream, flags, mode);
    if (!opened) return opened.error();
    return std::unique_ptr<OpenFile>(std::move(*opened));
}

class PosixFileOps final : public FileOps {
public:
    ErrorOr<std::string> journalFolder(bool make) override { return posix::PrivateStateFolder(make); }
    std::string pathIn(const std::string& folder, const std::string& name) override { return folder + "/" + name; }
    ErrorOr<std::vector<std::string>> listFolder(const std::string& folder) override {
        struct CloseDir {
            void operator()(DIR* d) const { (void)closedir(d); }  // only read from: nothing to lose
        };
        // Never through a link put in the folder's place since it was checked.
        const int fd = ActiveSyscalls().open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC, 0);
        if (fd < 0) return LastError("open", folder, {});
        std::unique_ptr<DIR, CloseDir> dir(fdopendir(fd));
        if (!dir) {
            const Error error = LastError("fdopendir", folder, {});
            (void)ActiveSyscalls().close(fd);
            return error;
        }
        std::vector<std::string> names;
        errno = 0;
        while (const dirent* entry = readdir(dir.get())) {
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                names.emplace_back(entry->d_name);
            }
        }
        if (errno != 0) return LastError("readdir", folder, {});
        return names;
    }
    ErrorOr<OpenedStream> openStream(const std::string& file, const std::string& stream) override {
        // O_NONBLOCK: a full named pipe would hold the write forever.
        auto opened = Open(file, stream, O_RDWR | O_NONBLOCK, 0);
        if (!opened) return opened.error();
        struct stat info {};
        if (ActiveSyscalls().fstat((*opened)->fd(), &info) != 0) return LastError("fstat", file, stream);
        const bool regular = S_ISREG(info.st_mode);
        // A stream path on ntfs-3g names the file it belongs to by the file's own identity.
        if (regular && !stream.empty() && ActiveSyscalls().stat(file.c_str(), &info) != 0) {
            return LastError("stat", file, {});
        }
        return OpenedStream{std::move(*opened), posix::LastingIdentity(info), regular};
    }
    ErrorOr<std::unique_ptr<OpenFile>> createStream(const std::string& file, const std::string& stream) override {
        constexpr int kFlags = O_RDWR | O_CREAT | O_TRUNC | O_NONBLOCK;
        auto created = OpenAny(file, stream, kFlags, 0666);
        // ntfs-3g keeps a deleted file's stream names for about a second
        // (its entry cache): a stream of a file made again under the same
        // name cannot be created until they lapse, and fails as "no such
        // file". It is tried again for a while before that counts.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        while (!created && created.error().code == ENOENT && !stream.empty() &&
               std::chrono::steady_clock::now() < giveUp) {
            struct stat info {};
            if (ActiveSyscalls().stat(file.c_str(), &info) != 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            created = OpenAny(file, stream, kFlags, 0666);
        }
        return created;
    }
    ErrorOr<std::unique_ptr<OpenFile>> createJournal(const std::string& path) override {
        return OpenAny(path, {}, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, 0600);
    }
    ErrorOr<std::unique_ptr<OpenFile>> openJournal(const std::string& path) override {
        auto fd = posix::OpenOwnFile(path, O_RDONLY);
        if (!fd) return fd.error();
        return std::unique_ptr<OpenFile>(std::make_unique<PosixFile>(*fd, path, std::string()));
    }
    Status rename(const std::string& from, const std::string& to) override {
        if (ActiveSyscalls().rename(from.c_str(), to.c_str()) != 0) return LastError("rename", from, {});
        // The new name is on disk only once its folder is.
        auto folder = Open(to.substr(0, to.find_last_of('/')), {}, O_RDONLY | O_DIRECTORY, 0);
        if (!folder) return folder.error();
        if (Status synced = (*folder)->sync(); !synced) return synced;
        return (*folder)->close();
    }
    Status remove(const std::string& path) override {
        // Only what the program itself made there: a link or another
        // user's file planted in the folder is left alone.
        struct stat info {};
        if (ActiveSyscalls().lstat(path.c_str(), &info) != 0) return LastError("lstat", path, {});
        if (!S_ISREG(info.st_mode)) return MakeError(EINVAL, "lstat", path, {});
        if (info.st_uid != geteuid()) return MakeError(EPERM, "lstat", path, {});
        if (ActiveSyscalls().unlink(path.c_str()) != 0) return LastError("unlink", path, {});
        return {};
    }
    ErrorOr<FileIdentity> identity(const std::string& file) override {
        struct stat info {};
        if (ActiveSyscalls().stat(file.c_str(), &info) != 0) return LastError("stat", file, {});
        return posix::LastingIdentity(info);
    }
    std::string absolute(const std::string& file) override {
        if (!file.empty() && file[0] == '/') return file;
        std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
        return cwd ? std::string(cwd.get()) + "/" + file : file;
    }
    std::uint64_t processId() override { return static_cast<std::uint64_t>(getpid()); }
    Error unexpectedBytes(bool write, const std::string& path) override {
        return MakeError(EIO, write ? "write" : "read", path, {});
    }
};

}  // namespace

FileOps& SystemFileOps() {
    static PosixFileOps ops;
    return ops;
}

}  // namespace quorvent::platform
