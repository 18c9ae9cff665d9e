// The few file operations that saving in place needs, and the saving
// protocol written once over them. Each system implements the operations in
// its own backend file; the protocol (platform/journal.cpp) holds every step
// and every decision, so that what one system does the other does too.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_source.h"
#include "platform/journal.h"
#include "platform/result.h"

namespace quorvent::platform {

// The most bytes one read or write call moves, and the size of the buffer
// that reads a stream to its end: large enough that a call costs what the
// disk costs, small enough to keep in memory beside the text being saved,
// and within the DWORD counts of the Windows calls.
inline constexpr std::size_t kIoChunk = std::size_t{8} << 20;

// Who a file is, whatever its name: its volume and its number there (inode;
// file index). The volume is one that outlasts a remount where the system
// has one (the filesystem's UUID; the volume serial number), otherwise the
// device number of this mount, which a remount may change.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool lasting = false;  // volume is the one that outlasts a remount

    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// An open file or stream. Dropping one closes it without looking at the
// result: that happens only on paths that already failed.
class OpenFile {
public:
    virtual ~OpenFile() = default;

    // Up to count bytes at offset; fewer only at the end of the file.
    [[nodiscard]] virtual ErrorOr<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t count) = 0;
    // Every byte at offset, or an error.
    [[nodiscard]] virtual Status writeAt(std::uint64_t offset, std::string_view bytes) = 0;
    [[nodiscard]] virtual Status setLength(std::uint64_t length) = 0;
    // The length now, asked before reading what may be far larger than
    // its reader should take.
    [[nodiscard]] virtual ErrorOr<std::uint64_t> length() = 0;
    // Space for length bytes without changing the length. Fails only when
    // the space is not there; a volume that cannot reserve says nothing.
    [[nodiscard]] virtual Status reserve(std::uint64_t length) = 0;
    // The bytes on disk when it returns.
    [[nodiscard]] virtual Status sync() = 0;
    // The lock that says a save is running on this journal, held until the
    // file is closed: false when another open of it holds the lock.
    [[nodiscard]] virtual ErrorOr<bool> tryLock() = 0;
    [[nodiscard]] virtual Status close() = 0;
    // Lets the system's cache drop the file's bytes, which are on disk and
    // wanted again only if something fails: a journal's, so that freeing
    // them is not left to its last close. Only advice, which a system may
    // not take.
    virtual void forgetCached() {}
};

struct OpenedStream {
    std::unique_ptr<OpenFile> file;
    FileIdentity identity;  // of the file the stream belongs to
    bool regular = true;    // false for a pipe or a device: nothing there to keep or to put back
};

class FileOps {
public:
    virtual ~FileOps() = default;

    // The folder that holds the journals, made first when make is set.
    [[nodiscard]] virtual ErrorOr<std::string> journalFolder(bool make) = 0;
    virtual std::string pathIn(const std::string& folder, const std::string& name) = 0;
    [[nodiscard]] virtual ErrorOr<std::vector<std::string>> listFolder(const std::string& folder) = 0;
    // An existing stream, for reading and writing; others may read it meanwhile.
    [[nodiscard]] virtual ErrorOr<OpenedStream> openStream(const std::string& file, const std::string& stream) = 0;
    // A stream that is missing or to be emptied, for writing.
    [[nodiscard]] virtual ErrorOr<std::unique_ptr<OpenFile>> createStream(const std::string& file,
                                                                          const std::string& stream) = 0;
    // A journal: made new (never one that exists), private to the user, for
    // reading and writing; or an existing one, for reading.
    [[nodiscard]] virtual ErrorOr<std::unique_ptr<OpenFile>> createJournal(const std::string& path) = 0;
    [[nodiscard]] virtual ErrorOr<std::unique_ptr<OpenFile>> openJournal(const std::string& path) = 0;
    // The new name is on disk when it returns.
    [[nodiscard]] virtual Status rename(const std::string& from, const std::string& to) = 0;
    [[nodiscard]] virtual Status remove(const std::string& path) = 0;
    [[nodiscard]] virtual ErrorOr<FileIdentity> identity(const std::string& file) = 0;
    virtual std::string absolute(const std::string& file) = 0;
    virtual std::uint64_t processId() = 0;
    // The error for bytes that are not what they should be: a write that
    // went on past or fell short of what the journal describes (write), a
    // journal shorter or other than its header says (read).
    virtual Error unexpectedBytes(bool write, const std::string& path) = 0;
};

// A number in lower-case hex digits, as the journals' and logs' file names
// carry identities and counters.
std::string HexName(std::uint64_t value);

// The error for a journal or log longer than anything of ours would be: it
// is not read into memory.
Error OverLimit(FileOps& ops, const std::string& path);

// The running system's operations.
FileOps& SystemFileOps();

// Replaces the bytes of an existing stream in place, through the rollback
// journal: the file keeps its identity, links and other streams, and the
// stream is its old bytes or its new bytes, never a mix, whatever fails or
// stops the program on the way.
[[nodiscard]] Status OverwriteInPlace(FileOps& ops, const std::string& file, const std::string& stream,
                                      core::ByteSource& bytes);

// Writes a stream that did not exist: there are no old bytes to keep.
[[nodiscard]] Status WriteNewStream(FileOps& ops, const std::string& file, const std::string& stream,
                                    core::ByteSource& bytes);

[[nodiscard]] std::vector<Recovery> RecoverInterruptedSaves(FileOps& ops, const std::string& file);

}  // namespace quorvent::platform
