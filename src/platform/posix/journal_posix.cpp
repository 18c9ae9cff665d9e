// The rollback journal on POSIX: the old bytes of a stream kept in the user's
// state folder while a save overwrites it in place, put back when the save
// fails part-way or at the next open after a crash.
#include "platform/journal.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "core/journal.h"
#include "platform/posix/io_posix.h"
#include "platform/posix/journal_posix.h"

namespace quorvent::platform {
namespace {

using posix::ActiveSyscalls;
using posix::LastError;
using posix::MakeError;
using posix::ScopedFd;

// Large enough that a copy costs what the disk costs, small enough to keep
// in memory beside the text being saved.
constexpr std::size_t kCopyChunk = std::size_t{8} << 20;

using core::EndsWith;
using core::kJournalSuffix;
using core::kPartSuffix;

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
    if (home.empty()) return {};
    return home + "/.local/state";
}

std::string FolderPath() {
    const std::string home = StateHome();
    return home.empty() ? std::string() : home + "/quorvent";
}

Error JournalError(Error error) {
    error.journal = true;
    return error;
}

std::string Absolute(const std::string& file) {
    if (!file.empty() && file[0] == '/') return file;
    std::unique_ptr<char, decltype(&std::free)> cwd(getcwd(nullptr, 0), &std::free);
    if (!cwd) return file;
    return std::string(cwd.get()) + "/" + file;
}

std::string Hex(unsigned long long v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%llx", v);
    return buffer;
}

// Journals are named after the file's identity, so that an open finds its
// own among them without reading the others.
std::string IdentityPrefix(std::uint64_t device, std::uint64_t inode) { return Hex(device) + "-" + Hex(inode) + "-"; }

Status SyncFolder(const std::string& folder) {
    auto& sys = ActiveSyscalls();
    ScopedFd fd(sys.open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC, 0));
    if (!fd.valid()) return LastError("open", folder, {});
    if (sys.fsync(fd.get()) != 0) return LastError("fsync", folder, {});
    if (fd.closeChecked() != 0) return LastError("close", folder, {});
    return {};
}

struct Journal {
    std::string path;
    std::size_t headerSize = 0;
    std::uint64_t oldLength = 0;
    // Locked while its save runs, so that another window opening the same
    // file meanwhile does not take the save in progress for a torn one.
    ScopedFd lock;
};

// Copies the stream's current bytes behind the header, writes the header,
// syncs it, and gives it its final name, which makes it count.
ErrorOr<Journal> WriteJournal(int fd, const struct stat& identity, const std::string& file, const std::string& stream,
                              const core::BlockFingerprints& newBytes) {
    auto& sys = ActiveSyscalls();
    auto folder = JournalFolder();
    if (!folder) return JournalError(folder.error());

    static unsigned counter = 0;
    const std::string base = *folder + "/" + IdentityPrefix(identity.st_dev, identity.st_ino) +
                             Hex(core::Checksum64(stream)) + "-" + Hex(static_cast<unsigned>(getpid())) + "-" +
                             Hex(++counter);
    Journal journal;
    journal.path = base + kJournalSuffix;
    const std::string part = base + kPartSuffix;

    core::JournalHeader header;
    header.file = Absolute(file);
    header.stream = stream;
    header.device = identity.st_dev;
    header.fileIndex = identity.st_ino;
    header.newLength = newBytes.size();
    header.newBlocks = newBytes.blocks();
    journal.headerSize = core::EncodeJournalHeader(header).size();  // its size does not depend on the values

    ScopedFd out(sys.open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.valid()) return JournalError(LastError("open", part, {}));
    const auto fail = [&](Error error) -> Error {
        (void)sys.unlink(part.c_str());  // a leftover part is cleared at the file's next open
        return error;
    };
    // Nobody else can hold the lock of a file just made; a volume that has
    // no locks (some network mounts) only loses the guard against a second
    // window, not the journal.
    (void)::flock(out.get(), LOCK_EX | LOCK_NB);

    std::string buffer(kCopyChunk, '\0');
    core::BlockFingerprints old;
    std::uint64_t at = 0;
    for (;;) {
        const ssize_t got = posix::PreadFull(fd, buffer.data(), buffer.size(), static_cast<off_t>(at));
        if (got < 0) return fail(LastError("read", file, stream));
        if (got == 0) break;
        const std::string_view chunk(buffer.data(), static_cast<std::size_t>(got));
        old.add(chunk);
        std::size_t done = 0;
        if (!posix::PwriteAll(out.get(), chunk, static_cast<off_t>(journal.headerSize + at), done)) {
            return fail(JournalError(LastError("write", part, {})));
        }
        at += chunk.size();
        if (chunk.size() < buffer.size()) break;
    }
    header.oldLength = at;
    header.oldChecksum = old.total();
    journal.oldLength = at;
    std::size_t done = 0;
    if (!posix::PwriteAll(out.get(), core::EncodeJournalHeader(header), 0, done)) {
        return fail(JournalError(LastError("write", part, {})));
    }
    if (sys.fsync(out.get()) != 0) return fail(JournalError(LastError("fsync", part, {})));
    if (sys.rename(part.c_str(), journal.path.c_str()) != 0) {
        return fail(JournalError(LastError("rename", part, {})));
    }
    if (Status synced = SyncFolder(*folder); !synced) {
        // Renamed but maybe not yet on disk: the stream is still untouched,
        // and the journal, should it survive, is recognised as such.
        (void)sys.unlink(journal.path.c_str());
        return JournalError(synced.error());
    }
    journal.lock = std::move(out);
    return journal;
}

// Puts the journal's old bytes back over the first `upTo` bytes of the
// stream, cuts it to its old length and syncs it. The journal goes only
// when all of that worked; otherwise the next open tries again.
Status RollBack(int fd, const Journal& journal, std::uint64_t upTo, const std::string& file,
                const std::string& stream) {
    auto& sys = ActiveSyscalls();
    ScopedFd in(sys.open(journal.path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!in.valid()) return LastError("open", journal.path, {});
    std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, std::max<std::uint64_t>(upTo, 1))),
                       '\0');
    for (std::uint64_t at = 0; at < upTo;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), upTo - at));
        const ssize_t got =
            posix::PreadFull(in.get(), buffer.data(), want, static_cast<off_t>(journal.headerSize + at));
        if (got < 0) return LastError("read", journal.path, {});
        if (static_cast<std::size_t>(got) != want) return MakeError(EIO, "read", journal.path, {});
        std::size_t done = 0;
        if (!posix::PwriteAll(fd, std::string_view(buffer.data(), want), static_cast<off_t>(at), done)) {
            return LastError("write", file, stream);
        }
        at += want;
    }
    if (sys.ftruncate(fd, static_cast<off_t>(journal.oldLength)) != 0) return LastError("ftruncate", file, stream);
    if (sys.fsync(fd) != 0) return LastError("fsync", file, stream);
    if (in.closeChecked() != 0) return LastError("close", journal.path, {});
    // Left behind, it would be found holding the old bytes and go then.
    (void)sys.unlink(journal.path.c_str());
    return {};
}

// A write to a pipe or a device: nothing there to keep or to put back.
Status OverwriteUnjournaled(ScopedFd& fd, const std::string& file, const std::string& stream, core::ByteSource& bytes) {
    auto& sys = ActiveSyscalls();
    std::uint64_t at = 0;
    bytes.rewind();
    for (std::string_view piece = bytes.next(); !piece.empty(); piece = bytes.next()) {
        std::size_t done = 0;
        if (!posix::PwriteAll(fd.get(), piece, static_cast<off_t>(at), done)) return LastError("write", file, stream);
        at += piece.size();
    }
    if (sys.ftruncate(fd.get(), static_cast<off_t>(at)) != 0) return LastError("ftruncate", file, stream);
    if (sys.fsync(fd.get()) != 0) return LastError("fsync", file, stream);
    if (fd.closeChecked() != 0) return LastError("close", file, stream);
    return {};
}

ErrorOr<std::string> ReadAllAt(int fd, std::uint64_t offset, const std::string& path) {
    std::string bytes;
    std::string buffer(kCopyChunk, '\0');
    for (;;) {
        const ssize_t got =
            posix::PreadFull(fd, buffer.data(), buffer.size(), static_cast<off_t>(offset + bytes.size()));
        if (got < 0) return LastError("read", path, {});
        bytes.append(buffer.data(), static_cast<std::size_t>(got));
        if (static_cast<std::size_t>(got) < buffer.size()) return bytes;
    }
}

struct FoundJournal {
    std::string path;
    core::JournalHeader header;
    std::size_t headerSize = 0;
};

std::optional<FoundJournal> ReadJournalHeader(const std::string& path) {
    auto& sys = ActiveSyscalls();
    ScopedFd fd(sys.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0));
    if (!fd.valid()) return std::nullopt;
    std::string prefix(core::kJournalPrefixSize, '\0');
    if (posix::PreadFull(fd.get(), prefix.data(), prefix.size(), 0) != static_cast<ssize_t>(prefix.size())) {
        return std::nullopt;
    }
    const std::optional<std::size_t> size = core::JournalHeaderSize(prefix);
    if (!size) return std::nullopt;
    std::string bytes(*size, '\0');
    if (posix::PreadFull(fd.get(), bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
        return std::nullopt;
    }
    std::optional<core::JournalHeader> header = core::DecodeJournalHeader(bytes);
    if (!header) return std::nullopt;
    return FoundJournal{path, std::move(*header), *size};
}

// Looks at the stream a journal belongs to and does what its state calls
// for; returns what the user should hear of, if anything.
std::optional<Recovery> Settle(const std::string& file, const FoundJournal& found) {
    auto& sys = ActiveSyscalls();
    const std::string& stream = found.header.stream;
    Recovery report;
    report.stream = stream;
    report.journal = found.path;

    ScopedFd journalFd(sys.open(found.path.c_str(), O_RDONLY | O_CLOEXEC, 0));
    if (!journalFd.valid()) {
        if (errno == ENOENT) return std::nullopt;  // its save just ended
        report.outcome = Recovery::Outcome::Failed;
        report.error = LastError("open", found.path, {});
        return report;
    }
    if (::flock(journalFd.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) return std::nullopt;  // its save is still running, here or in another window
        report.outcome = Recovery::Outcome::Failed;
        report.error = LastError("flock", found.path, {});
        return report;
    }
    auto old = ReadAllAt(journalFd.get(), found.headerSize, found.path);
    if (!old) {
        report.outcome = Recovery::Outcome::Failed;
        report.error = old.error();
        return report;
    }
    core::BlockFingerprints oldBlocks;
    oldBlocks.add(*old);
    if (old->size() != found.header.oldLength || oldBlocks.total() != found.header.oldChecksum) {
        // A damaged journal is no basis for changing the stream.
        report.outcome = Recovery::Outcome::Failed;
        report.error = MakeError(EIO, "read", found.path, {});
        return report;
    }

    const std::string path = file + stream;
    ScopedFd fd(sys.open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC, 0));
    if (!fd.valid()) {
        // The stream is gone or out of reach: it is not ours to judge now.
        report.outcome = errno == ENOENT ? Recovery::Outcome::Kept : Recovery::Outcome::Failed;
        if (report.outcome == Recovery::Outcome::Failed) report.error = LastError("open", file, stream);
        return report;
    }
    auto current = ReadAllAt(fd.get(), 0, path);
    if (!current) {
        report.outcome = Recovery::Outcome::Failed;
        report.error = current.error();
        return report;
    }

    switch (core::ClassifyStream(found.header, *old, *current)) {
    case core::StreamState::Untouched:
    case core::StreamState::Complete:
        if (sys.unlink(found.path.c_str()) != 0 && errno != ENOENT) {
            report.outcome = Recovery::Outcome::Failed;
            report.error = LastError("unlink", found.path, {});
            return report;
        }
        return std::nullopt;
    case core::StreamState::Foreign:
        report.outcome = Recovery::Outcome::Kept;
        return report;
    case core::StreamState::Torn:
        break;
    }
    Journal journal{found.path, found.headerSize, found.header.oldLength, ScopedFd()};
    if (Status back = RollBack(fd.get(), journal, journal.oldLength, file, stream); !back) {
        report.outcome = Recovery::Outcome::Failed;
        report.error = back.error();
        return report;
    }
    if (fd.closeChecked() != 0) {
        report.outcome = Recovery::Outcome::Failed;
        report.error = LastError("close", file, stream);
        return report;
    }
    report.outcome = Recovery::Outcome::RolledBack;
    report.journal.clear();
    return report;
}

}  // namespace

ErrorOr<std::string> JournalFolder() {
    const std::string folder = FolderPath();
    if (folder.empty()) return MakeError(ENOENT, "getpwuid_r", "~/.local/state", {});
    auto& sys = ActiveSyscalls();
    // Made folder by folder, private to the user, as the XDG rules ask.
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string step = folder.substr(0, slash);
        if (sys.mkdir(step.c_str(), 0700) != 0 && errno != EEXIST) return LastError("mkdir", step, {});
        if (slash == std::string::npos) break;
    }
    return folder;
}

std::vector<Recovery> RecoverInterruptedSaves(const std::string& file) {
    std::vector<Recovery> reports;
    const std::string folder = FolderPath();
    struct stat info {};
    if (folder.empty() || ActiveSyscalls().stat(file.c_str(), &info) != 0) return reports;

    struct CloseDir {
        void operator()(DIR* d) const { (void)closedir(d); }  // only read from: nothing to lose
    };
    std::unique_ptr<DIR, CloseDir> dir(opendir(folder.c_str()));
    if (!dir) return reports;  // no folder: no save ever began here
    const std::string prefix = IdentityPrefix(info.st_dev, info.st_ino);
    const std::string absolute = Absolute(file);
    std::vector<std::string> names;
    while (const dirent* entry = readdir(dir.get())) names.emplace_back(entry->d_name);
    std::sort(names.begin(), names.end());

    for (const std::string& name : names) {
        const std::string path = folder + "/" + name;
        if (EndsWith(name, kPartSuffix)) {
            // Its save never got as far as touching the stream.
            if (name.compare(0, prefix.size(), prefix) == 0) (void)ActiveSyscalls().unlink(path.c_str());
            continue;
        }
        if (!EndsWith(name, kJournalSuffix)) continue;
        const std::optional<FoundJournal> found = ReadJournalHeader(path);
        if (!found) continue;  // not one of ours, or unreadable: left alone
        const bool sameFile = found->header.device == static_cast<std::uint64_t>(info.st_dev) &&
                              found->header.fileIndex == static_cast<std::uint64_t>(info.st_ino);
        if (!sameFile) {
            // Another file now has this name (saved by a program that
            // writes a new file and renames it): the old bytes stay aside.
            if (found->header.file == absolute)
                reports.push_back({Recovery::Outcome::Kept, found->header.stream, path, {}});
            continue;
        }
        if (std::optional<Recovery> report = Settle(file, *found)) reports.push_back(std::move(*report));
    }
    return reports;
}

namespace posix {

Status OverwriteInPlace(const std::string& file, const std::string& stream, core::ByteSource& bytes) {
    const std::string path = file + stream;
    auto& sys = ActiveSyscalls();
    // O_NONBLOCK: a full named pipe would hold the write forever.
    ScopedFd fd(sys.open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC, 0));
    if (!fd.valid()) return LastError("open", file, stream);
    struct stat info {};
    if (sys.fstat(fd.get(), &info) != 0) return LastError("fstat", file, stream);
    if (!S_ISREG(info.st_mode)) return OverwriteUnjournaled(fd, file, stream, bytes);
    // A stream path on ntfs-3g names the file it belongs to by the file's
    // own identity.
    if (!stream.empty() && sys.stat(file.c_str(), &info) != 0) return LastError("stat", file, {});

    // The journal says what the complete new bytes look like before the
    // first of them is written, so a first pass over them only takes their
    // fingerprints; they are made again for the write.
    core::BlockFingerprints newBytes;
    bytes.rewind();
    for (std::string_view piece = bytes.next(); !piece.empty(); piece = bytes.next()) newBytes.add(piece);

    auto journal = WriteJournal(fd.get(), info, file, stream, newBytes);
    if (!journal) return journal.error();

    // What the user hears of is the failure; should the rollback fail too,
    // the journal stays and the next open puts the old bytes back.
    const auto fail = [&](Error error, std::uint64_t touchedUpTo) -> Status {
        (void)RollBack(fd.get(), *journal, touchedUpTo, file, stream);
        return error;
    };
    const std::uint64_t everything = journal->oldLength;
    const std::uint64_t length = newBytes.size();

    // Space first: a full volume fails here, before any byte changes. Some
    // volumes (ntfs-3g) cannot reserve; there a write that runs out of space
    // is rolled back instead.
    if (length > journal->oldLength &&
        sys.fallocate(fd.get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length)) != 0 && errno != EOPNOTSUPP &&
        errno != ENOSYS) {
        Error error = LastError("fallocate", file, stream);
        return fail(std::move(error), 0);
    }

    std::optional<Error> failed;
    core::BlockFingerprints written;
    std::uint64_t at = 0;
    const auto put = [&](std::string_view run) {
        written.add(run);
        if (written.size() > length) {  // never past what the journal describes
            failed = MakeError(EIO, "write", file, stream);
            return false;
        }
        std::size_t done = 0;
        if (!posix::PwriteAll(fd.get(), run, static_cast<off_t>(at), done)) {
            failed = LastError("write", file, stream);
            return false;
        }
        at += run.size();
        return true;
    };
    try {
        (void)core::PutInBlockRuns(bytes, put);
    } catch (...) {
        (void)RollBack(fd.get(), *journal, everything, file, stream);
        throw;
    }
    if (failed) return fail(std::move(*failed), everything);
    // Bytes other than those the journal describes would make a crash from
    // here on look like another program's change, and the save's own
    // leftovers would stay.
    if (written.size() != length || written.blocks() != newBytes.blocks()) {
        return fail(MakeError(EIO, "write", file, stream), everything);
    }
    // Writing past the old end made the stream as long as the new bytes;
    // only a shorter text leaves old bytes to cut off.
    if (length < journal->oldLength && sys.ftruncate(fd.get(), static_cast<off_t>(length)) != 0) {
        Error error = LastError("ftruncate", file, stream);
        return fail(std::move(error), everything);
    }
    if (sys.fsync(fd.get()) != 0) {
        Error error = LastError("fsync", file, stream);
        return fail(std::move(error), everything);
    }
    if (fd.closeChecked() != 0) {
        Error error = LastError("close", file, stream);
        ScopedFd again(sys.open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC, 0));
        if (again.valid()) (void)RollBack(again.get(), *journal, journal->oldLength, file, stream);
        return error;
    }
    // The commit. Should the removal fail, the journal stays behind holding
    // bytes the stream no longer needs, and goes at the file's next open.
    (void)sys.unlink(journal->path.c_str());
    return {};
}

}  // namespace posix
}  // namespace quorvent::platform
