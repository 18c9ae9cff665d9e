// The POSIX backend of a file's streams: ntfs-3g's "file:name" paths where
// the volume offers them, user extended attributes everywhere else.
#include "platform/streams.h"

#include <fcntl.h>
#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <functional>

#include "platform/file_ops.h"
#include "platform/posix/io_posix.h"
#include "platform/posix/stream_lists_posix.h"
#include "platform/posix/syscalls_posix.h"

namespace quorvent::platform {
namespace {

using posix::ActiveSyscalls;
using posix::LastError;
using posix::MakeError;
using posix::ScopedFd;

// ntfs-3g mounted with streams_interface=windows answers this attribute on
// every file and folder; no other file system knows it.
constexpr const char* kNtfsStreamsList = "ntfs.streams.list";

// Any name in the user. namespace will do: only the kind of the answer
// (absent vs. not supported) is looked at.
constexpr const char* kProbeAttribute = "user.quorvent.probe";

// How often a size query and a read are tried again when the value keeps
// growing in between; a writer that outruns us this often wins.
constexpr int kGrowthRetries = 8;

Error BadName(const std::string& file, const std::string& stream) { return MakeError(EINVAL, "name", file, stream); }

Error OverLimit(const char* call, const std::string& file, const std::string& stream) {
    Error error = MakeError(EFBIG, call, file, stream);
    error.kind = Error::Kind::OverLimit;
    return error;
}

// Apart from a folder the system has no error number that says this, so
// the text is ours, put the way the system's own texts are.
Error NotRegular(mode_t mode, const char* call, const std::string& file, const std::string& stream) {
    if (S_ISDIR(mode)) return MakeError(EISDIR, call, file, stream);
    const char* kind = "special file";
    if (S_ISCHR(mode))
        kind = "character device";
    else if (S_ISBLK(mode))
        kind = "block device";
    else if (S_ISFIFO(mode))
        kind = "named pipe";
    else if (S_ISSOCK(mode))
        kind = "socket";
    Error error = MakeError(EINVAL, call, file, stream);
    error.text = std::string("Not a regular file (") + kind + ")";
    return error;
}

// Only a regular file is read, and only one that the size it tells fits.
Status CheckFileInfo(const struct stat& info, std::size_t limit, const char* call, const std::string& file,
                     const std::string& stream) {
    if (!S_ISREG(info.st_mode)) return NotRegular(info.st_mode, call, file, stream);
    if (info.st_size > 0 && static_cast<std::uintmax_t>(info.st_size) > limit) {
        return OverLimit(call, file, stream);
    }
    return {};
}

// Limits reach up to kNoReadLimit, so one more byte always fits.
std::size_t ReadCeiling(std::size_t limit) { return std::min(limit, kNoReadLimit) + 1; }

enum class Scheme {
    StreamPaths,     // "file:name" is a file of its own (ntfs-3g, windows interface)
    UserAttributes,  // ":name" is the extended attribute "user.name"
};

std::string ParentFolder(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

bool AnswersStreamsList(const std::string& path) {
    return ActiveSyscalls().getxattr(path.c_str(), kNtfsStreamsList, nullptr, 0) >= 0;
}

// Chosen per file, since one program may see both kinds of volume. A file
// that does not exist yet is judged by the folder that will hold it.
Scheme ProbeScheme(const std::string& file) {
    if (AnswersStreamsList(file)) return Scheme::StreamPaths;
    if (errno == ENOENT && AnswersStreamsList(ParentFolder(file))) return Scheme::StreamPaths;
    return Scheme::UserAttributes;
}

// The answer for the last file asked about while a SameFileScope lives.
struct SchemeMemo {
    int scopes = 0;
    bool known = false;
    std::string file;
    Scheme scheme = Scheme::UserAttributes;
};

SchemeMemo& Memo() {
    thread_local SchemeMemo memo;
    return memo;
}

Scheme SchemeFor(const std::string& file) {
    SchemeMemo& memo = Memo();
    if (memo.scopes == 0) return ProbeScheme(file);
    if (!memo.known || memo.file != file) {
        memo.scheme = ProbeScheme(file);
        memo.file = file;
        memo.known = true;
    }
    return memo.scheme;
}

std::string AttributeName(const std::string& streamName) {
    return std::string(posix::kUserPrefix) + streamName.substr(1);
}

// The file's own content (the empty name) or one named stream of it. A zero
// byte would end the path early, at another file. Attribute names and
// ntfs-3g's stream paths take every byte after the first colon as the name.
bool IsAddressable(const std::string& file, const std::string& streamName) {
    return file.find('\0') == std::string::npos &&
           (streamName.empty() || core::IsNamedStreamName(streamName, core::SecondColon::PartOfName));
}

bool IsFileNotFolder(const std::string& path) {
    struct stat info {};
    return ActiveSyscalls().stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

bool AttributeExists(const std::string& file, const std::string& attribute) {
    return ActiveSyscalls().getxattr(file.c_str(), attribute.c_str(), nullptr, 0) >= 0;
}

// A size query followed by the read of that many bytes. When the value grew
// in between, the read fails with ERANGE and both are asked again.
template <class Query>
ErrorOr<std::string> FetchWhole(const Query& query, const char* call, const std::string& file,
                                const std::string& stream, std::size_t limit = kNoReadLimit) {
    for (int attempt = 0; attempt < kGrowthRetries; ++attempt) {
        const ssize_t size = query(nullptr, 0);
        if (size < 0) return LastError(call, file, stream);
        if (static_cast<std::size_t>(size) > limit) return OverLimit(call, file, stream);
        std::string value(static_cast<std::size_t>(size), '\0');
        if (size == 0) return value;
        const ssize_t got = query(value.data(), value.size());
        if (got >= 0) {
            value.resize(static_cast<std::size_t>(got));
            return value;
        }
        if (errno != ERANGE) return LastError(call, file, stream);
    }
    return MakeError(ERANGE, call, file, stream);
}

// The kernel bounds an attribute's value (64 KiB at most), so reading one
// never puts memory at stake; the limit is checked all the same, so that a
// stream too large for the caller is refused alike on every volume.
ErrorOr<std::string> GetAttribute(const std::string& file, const std::string& attribute, const std::string& stream,
                                  std::size_t limit = kNoReadLimit) {
    const auto query = [&](char* buffer, std::size_t size) {
        return ActiveSyscalls().getxattr(file.c_str(), attribute.c_str(), buffer, size);
    };
    return FetchWhole(query, "getxattr", file, stream, limit);
}

ErrorOr<std::vector<core::StreamEntry>> ListStreamPaths(const std::string& file) {
    auto list = GetAttribute(file, kNtfsStreamsList, {});
    if (!list) return list.error();
    std::vector<core::StreamEntry> entries;
    for (const std::string& bare : posix::SplitNulSeparated(*list)) {
        // NTFS takes a slash in a stream name (ntfs-3g's other interface
        // writes one), but no path reaches such a stream; its stat would
        // fail the whole listing.
        if (bare.find('/') != std::string::npos) continue;
        const std::string streamName = ":" + bare;
        const std::string path = file + streamName;
        struct stat info {};
        if (ActiveSyscalls().stat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) continue;  // deleted since the list was read
            return LastError("stat", file, streamName);
        }
        entries.push_back({streamName, static_cast<std::uint32_t>(info.st_size)});
    }
    return entries;
}

ErrorOr<std::vector<core::StreamEntry>> ListUserAttributes(const std::string& file) {
    const auto query = [&](char* buffer, std::size_t size) {
        return ActiveSyscalls().listxattr(file.c_str(), buffer, size);
    };
    auto list = FetchWhole(query, "listxattr", file, {});
    std::vector<core::StreamEntry> entries;
    if (!list) {
        // A volume without attributes (exFAT) holds no named streams: that
        // is an answer, not a failure.
        if (list.error().code == ENOTSUP || list.error().code == EOPNOTSUPP) return entries;
        return list.error();
    }
    for (const std::string& bare : posix::UserAttributeNames(posix::SplitNulSeparated(*list))) {
        const std::string streamName = ":" + bare;
        const ssize_t size = ActiveSyscalls().getxattr(file.c_str(), AttributeName(streamName).c_str(), nullptr, 0);
        if (size < 0) {
            if (errno == ENODATA) continue;  // removed since the list was read
            // A name longer than an attribute name may be: ntfs-3g lists NTFS
            // names of up to 255 UTF-16 units, but none past 255 bytes with
            // "user." can be read, written or removed this way.
            if (errno == ERANGE) continue;
            return LastError("getxattr", file, streamName);
        }
        entries.push_back({streamName, static_cast<std::uint32_t>(size)});
    }
    return entries;
}

// What ReadFile looks at before it opens, for a caller that only asks.
Status CheckFile(const std::string& file, const std::string& stream, std::size_t limit) {
    struct stat info {};
    if (ActiveSyscalls().stat((file + stream).c_str(), &info) != 0) return LastError("stat", file, stream);
    return CheckFileInfo(info, limit, "open", file, stream);
}

// Reads the file a block at a time into sink; told the size first, which
// only helps the caller make room.
Status ReadFileInBlocks(const std::string& file, const std::string& stream, std::size_t limit,
                        const std::function<void(std::size_t)>& sized, const BlockSink& sink) {
    const std::string path = file + stream;
    auto& sys = ActiveSyscalls();
    // A device, socket or pipe is turned away before it is opened: the open
    // alone can act (a tape rewinds, a terminal becomes ours, a pipe's
    // writer wakes up) and its read may never end. Where even the stat
    // fails, the open below tells why.
    struct stat info {};
    if (sys.stat(path.c_str(), &info) == 0) {
        if (Status checked = CheckFileInfo(info, limit, "open", file, stream); !checked) return checked;
    }
    // O_NONBLOCK and O_NOCTTY, since by now the path may name something else;
    // the check below then turns it away unread.
    ScopedFd fd(sys.open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0));
    if (!fd.valid()) return LastError("open", file, stream);
    if (sys.fstat(fd.get(), &info) != 0) return LastError("fstat", file, stream);
    if (Status checked = CheckFileInfo(info, limit, "open", file, stream); !checked) return checked;
    if (info.st_size > 0) sized(static_cast<std::size_t>(info.st_size));

    // The size only helps: the read goes on to the real end, but never past
    // limit + 1 bytes, which tell that the end lies beyond the limit. Files
    // under /proc tell a size of 0 whatever they hold.
    const std::size_t ceiling = ReadCeiling(limit);
    std::size_t block = std::min(kIoChunk, ceiling);
    if (info.st_size >= 0) block = std::min(block, static_cast<std::size_t>(info.st_size) + 1);
    std::string buffer(std::max<std::size_t>(block, 4096), '\0');
    std::size_t used = 0;
    for (;;) {
        const std::size_t room = std::min(buffer.size(), ceiling - used);
        const ssize_t got = sys.read(fd.get(), buffer.data(), room);
        if (got < 0) {
            if (errno == EINTR) continue;
            return LastError("read", file, stream);
        }
        if (got == 0) break;
        used += static_cast<std::size_t>(got);
        if (used > limit) return OverLimit("read", file, stream);
        if (!sink(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return {};
    }
    if (fd.closeChecked() != 0) return LastError("close", file, stream);
    return {};
}

ErrorOr<std::string> ReadFile(const std::string& file, const std::string& stream, std::size_t limit) {
    std::string bytes;
    // One more than the size sees the end without growing.
    const auto sized = [&](std::size_t size) { bytes.reserve(size + 1); };
    const Status read = ReadFileInBlocks(file, stream, limit, sized, [&](std::string_view block) {
        bytes.append(block);
        return true;
    });
    if (!read) return read.error();
    return bytes;
}

// Rewrites in place, through the rollback journal, when the target exists,
// so the file keeps its inode, links, owner, mode and other streams; creates
// it only when it is missing (then there are no old bytes to keep).
Status WriteFile(const std::string& file, const std::string& stream, core::ByteSource& bytes) {
    if (StreamExists(file, stream)) return OverwriteInPlace(SystemFileOps(), file, stream, bytes);
    return WriteNewStream(SystemFileOps(), file, stream, bytes);
}

// An attribute lives in the file's inode: syncing the file syncs it. The
// file is opened only for that, without blocking should it be a FIFO.
Status SyncFile(const std::string& file, const std::string& stream) {
    auto& sys = ActiveSyscalls();
    int raw = sys.open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC, 0);
    if (raw < 0 && errno == EACCES) raw = sys.open(file.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC, 0);
    ScopedFd fd(raw);
    if (!fd.valid()) return LastError("open", file, stream);
    if (sys.fsync(fd.get()) != 0) return LastError("fsync", file, stream);
    if (fd.closeChecked() != 0) return LastError("close", file, stream);
    return {};
}

Status CreateEmptyFile(const std::string& file) {
    auto& sys = ActiveSyscalls();
    ScopedFd fd(sys.open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd.valid()) return LastError("open", file, {});
    if (fd.closeChecked() != 0) return LastError("close", file, {});
    return {};
}

// The value goes whole in one call, which the kernel carries out whole or
// not at all: a crash leaves the old value or the new one, never a mix, so
// an attribute needs no rollback journal. Create vs. replace follows the existence
// test, like the open of a file: a stream that exists is never made anew.
// A stream of a file that does not exist yet brings the file into being with
// empty content, as a stream path does on NTFS.
Status WriteAttribute(const std::string& file, const std::string& stream, std::string_view bytes) {
    auto& sys = ActiveSyscalls();
    bool createdFile = false;
    if (!StreamExists(file, {})) {
        if (Status created = CreateEmptyFile(file); !created) return created;
        createdFile = true;
    }
    const std::string attribute = AttributeName(stream);
    const int flags = AttributeExists(file, attribute) ? XATTR_REPLACE : XATTR_CREATE;
    if (sys.setxattr(file.c_str(), attribute.c_str(), bytes.data(), bytes.size(), flags) != 0) {
        Error error = LastError("setxattr", file, stream);
        // The failure is what gets reported; a leftover empty file would be
        // a second surprise, so the file made above goes again.
        if (createdFile) (void)sys.unlink(file.c_str());
        return error;
    }
    return SyncFile(file, stream);
}

}  // namespace

bool posix::ReachesStreamsByPath(const std::string& file) { return SchemeFor(file) == Scheme::StreamPaths; }

SameFileScope::SameFileScope() { ++Memo().scopes; }

SameFileScope::~SameFileScope() {
    SchemeMemo& memo = Memo();
    if (--memo.scopes == 0) memo = SchemeMemo();
}

bool StreamExists(const std::string& file, const std::string& streamName) {
    if (!IsAddressable(file, streamName)) return false;
    if (streamName.empty()) return IsFileNotFolder(file);
    if (SchemeFor(file) == Scheme::StreamPaths) return IsFileNotFolder(file + streamName);
    return AttributeExists(file, AttributeName(streamName));
}

ErrorOr<std::vector<core::StreamEntry>> ListNamedStreams(const std::string& file) {
    if (SchemeFor(file) == Scheme::StreamPaths) return ListStreamPaths(file);
    return ListUserAttributes(file);
}

Status CheckReadable(const std::string& file, const std::string& streamName, std::size_t limit) {
    if (!IsAddressable(file, streamName)) return BadName(file, streamName);
    if (streamName.empty()) return CheckFile(file, streamName, limit);
    if (SchemeFor(file) == Scheme::StreamPaths) return CheckFile(file, streamName, limit);
    const ssize_t size = ActiveSyscalls().getxattr(file.c_str(), AttributeName(streamName).c_str(), nullptr, 0);
    if (size < 0) return LastError("getxattr", file, streamName);
    if (static_cast<std::size_t>(size) > limit) return OverLimit("getxattr", file, streamName);
    return {};
}

ErrorOr<std::string> ReadStream(const std::string& file, const std::string& streamName, std::size_t limit) {
    if (!IsAddressable(file, streamName)) return BadName(file, streamName);
    if (streamName.empty()) return ReadFile(file, streamName, limit);
    if (SchemeFor(file) == Scheme::StreamPaths) return ReadFile(file, streamName, limit);
    return GetAttribute(file, AttributeName(streamName), streamName, limit);
}

Status ReadStreamInBlocks(const std::string& file, const std::string& streamName, std::size_t limit,
                          const BlockSink& sink) {
    if (!IsAddressable(file, streamName)) return BadName(file, streamName);
    if (streamName.empty() || SchemeFor(file) == Scheme::StreamPaths)
        return ReadFileInBlocks(
            file, streamName, limit, [](std::size_t) {}, sink);
    // An attribute is at most 64 KiB: one block.
    ErrorOr<std::string> value = GetAttribute(file, AttributeName(streamName), streamName, limit);
    if (!value) return value.error();
    if (!value->empty()) (void)sink(*value);
    return {};
}

Status WriteStream(const std::string& file, const std::string& streamName, std::string_view bytes) {
    if (!IsAddressable(file, streamName)) return BadName(file, streamName);
    if (streamName.empty() || SchemeFor(file) == Scheme::StreamPaths) {
        core::BytesInMemory source(bytes);
        return WriteFile(file, streamName, source);
    }
    return WriteAttribute(file, streamName, bytes);
}

Status WriteStream(const std::string& file, const std::string& streamName, core::ByteSource& bytes) {
    if (!IsAddressable(file, streamName)) return BadName(file, streamName);
    if (streamName.empty() || SchemeFor(file) == Scheme::StreamPaths) return WriteFile(file, streamName, bytes);
    std::string value;
    bytes.rewind();
    for (std::string_view piece = bytes.next(); !piece.empty(); piece = bytes.next()) value.append(piece);
    return WriteAttribute(file, streamName, value);
}

Status DeleteNamedStream(const std::string& file, const std::string& streamName) {
    // The empty name is the file itself, which this never deletes.
    if (streamName.empty() || !IsAddressable(file, streamName)) return BadName(file, streamName);
    auto& sys = ActiveSyscalls();
    if (SchemeFor(file) == Scheme::StreamPaths) {
        if (sys.unlink((file + streamName).c_str()) != 0) return LastError("unlink", file, streamName);
        return {};
    }
    if (sys.removexattr(file.c_str(), AttributeName(streamName).c_str()) != 0) {
        return LastError("removexattr", file, streamName);
    }
    return {};
}

bool VolumeHoldsNamedStreams(const std::string& path) {
    if (path.empty()) return false;  // names no volume, not the current folder's
    struct stat info {};
    const std::string target = ActiveSyscalls().stat(path.c_str(), &info) == 0 ? path : ParentFolder(path);
    if (AnswersStreamsList(target)) return true;
    if (ActiveSyscalls().getxattr(target.c_str(), kProbeAttribute, nullptr, 0) >= 0) return true;
    // "No such attribute" means attributes are there to be had; "not
    // supported" (exFAT, ramfs) and every other failure mean no.
    return errno == ENODATA;
}

// The kernel takes no attribute value past XATTR_SIZE_MAX. ext2/3/4 (without
// values in inodes of their own, which Debian's mkfs does not turn on) keep
// a file's attributes in one block: its header (32 bytes), the entry (16
// and the name, both rounded to 4), the four zero bytes that end the
// entries and the value, rounded to 4, beside the file's other attributes
// of the same namespace.
std::optional<std::uint64_t> NamedStreamSizeLimit(const std::string& file, const std::string& streamName) {
    if (SchemeFor(file) == Scheme::StreamPaths) return std::nullopt;
    std::uint64_t limit = XATTR_SIZE_MAX;
    struct statfs volume {};
    struct stat info {};
    const std::string target = ActiveSyscalls().stat(file.c_str(), &info) == 0 ? file : ParentFolder(file);
    constexpr unsigned long kExtMagic = 0xEF53;
    if (::statfs(target.c_str(), &volume) == 0 && static_cast<unsigned long>(volume.f_type) == kExtMagic) {
        auto entry = [](std::size_t nameBytes) -> std::uint64_t { return 16 + (nameBytes + 3) / 4 * 4; };
        std::uint64_t overhead = 32 + entry(streamName.size() - 1) + 4;
        // The file's other streams share the block.
        if (ErrorOr<std::vector<core::StreamEntry>> others = ListNamedStreams(file))
            for (const core::StreamEntry& other : *others)
                if (other.name != streamName) overhead += entry(other.name.size() - 1) + (other.size + 3) / 4 * 4;
        const auto block = static_cast<std::uint64_t>(volume.f_bsize);
        if (block > overhead) limit = std::min(limit, (block - overhead) / 4 * 4);
    }
    return limit;
}

std::string StreamPathForDisplay(const std::string& file, const std::string& streamName) { return file + streamName; }

}  // namespace quorvent::platform
