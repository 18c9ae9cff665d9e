// A file's streams on Windows: stream paths ("file:name") through the file
// interface, and the listing through the backup reading interface.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "core/backup_walk.h"
#include "platform/file_ops.h"
#include "platform/streams.h"
#include "platform/win32/errors_win.h"
#include "platform/win32/scoped_handle_win.h"
#include "platform/win32/text_win.h"

namespace quorvent::platform {

namespace {

using win32::LastError;
using win32::MakeError;
using win32::ScopedHandle;
using win32::SystemPath;

std::string StreamPath(const std::string& file, const std::string& streamName) { return file + streamName; }

// The system's paths stop at a zero character, so a path holding one would
// address another path: "a.txt<NUL>:notes" is the file itself.
bool HasZeroByte(const std::string& path) { return path.find('\0') != std::string::npos; }

// The file's own content (the empty name) or one named stream of it.
bool IsAddressable(const std::string& file, const std::string& streamName) {
    return !HasZeroByte(file) &&
           (streamName.empty() || core::IsNamedStreamName(streamName, core::SecondColon::Refused));
}

// The stream's path as the wide functions take it, or why it has none.
ErrorOr<std::wstring> WidePath(const std::string& file, const std::string& streamName, const char* call) {
    const std::string path = StreamPath(file, streamName);
    if (!IsAddressable(file, streamName)) {
        return MakeError(ERROR_INVALID_NAME, call, path);
    }
    return SystemPath(path, call);
}

// BackupRead and BackupSeek share one context per walk; it is released when
// the reader goes, before the handle it reads is closed.
class BackupStreamReader final : public core::BackupReader {
public:
    explicit BackupStreamReader(HANDLE file) : file_(file) {}

    ~BackupStreamReader() override {
        // Abort with no security processing only frees the context; if even
        // that fails there is nothing left to do about it.
        BYTE unused = 0;
        DWORD count = 0;
        (void)BackupRead(file_, &unused, 0, &count, TRUE, FALSE, &context_);
    }

    BackupStreamReader(const BackupStreamReader&) = delete;
    BackupStreamReader& operator=(const BackupStreamReader&) = delete;

    bool read(void* buffer, std::uint32_t count, std::uint32_t& bytesRead) override {
        DWORD got = 0;
        const BOOL ok = BackupRead(file_, static_cast<LPBYTE>(buffer), count, &got, FALSE, TRUE, &context_);
        bytesRead = got;
        if (ok == FALSE) {
            failure_ = GetLastError();
            if (failure_ == ERROR_SUCCESS) failure_ = ERROR_GEN_FAILURE;
        }
        return ok != FALSE;
    }

    // The error of the read that ended the walk, or ERROR_SUCCESS when the
    // walk ran to the end of the backup data.
    DWORD failure() const { return failure_; }

    void skipRestOfStream() override {
        // The system stops a skip at the end of the current stream's data,
        // so asking for the most bytes possible lands exactly there. A skip
        // that fails shows up as a failed read of the next header.
        DWORD low = 0;
        DWORD high = 0;
        (void)BackupSeek(file_, 0xFFFFFFFF, 0xFFFFFFFF, &low, &high, &context_);
    }

private:
    HANDLE file_;
    LPVOID context_ = nullptr;
    DWORD failure_ = ERROR_SUCCESS;
};

// Stream names come as UTF-16 and go on as UTF-8, exactly. A name holding
// a lone surrogate has no UTF-8 form; it comes back empty and the walk
// skips it.
std::string NameToUtf8(std::u16string_view name) {
    const std::size_t end = name.find(u'\0');
    if (end != std::u16string_view::npos) {
        name = name.substr(0, end);
    }
    const std::wstring wide(name.begin(), name.end());
    return win32::WideToUtf8(wide).value_or(std::string());
}

// An open file or stream that may be read: a file on a disk (not a
// console, printer port, pipe or other device) whose size fits the limit.
struct Opened {
    Status status;
    std::size_t size = 0;
};

Opened CheckOpened(HANDLE handle, std::size_t limit, const std::string& path) {
    SetLastError(ERROR_SUCCESS);
    const DWORD type = GetFileType(handle);
    if (type != FILE_TYPE_DISK) {
        if (type == FILE_TYPE_UNKNOWN && GetLastError() != ERROR_SUCCESS) {
            return {LastError("GetFileType", path)};
        }
        // The system has no error code that says this, so the text is ours,
        // put the way the system's own texts are.
        Error error = MakeError(ERROR_BAD_FILE_TYPE, "CreateFileW", path);
        const char* kind = type == FILE_TYPE_CHAR ? "character device" : type == FILE_TYPE_PIPE ? "pipe" : "device";
        error.text = std::string("Not a regular file (") + kind + ")";
        return {error};
    }
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(handle, &size)) {
        return {LastError("GetFileSizeEx", path)};
    }
    if (size.QuadPart < 0 || static_cast<unsigned long long>(size.QuadPart) > limit) {
        Error error = MakeError(ERROR_FILE_TOO_LARGE, "ReadFile", path);
        error.kind = Error::Kind::OverLimit;
        return {error};
    }
    return {Status(), static_cast<std::size_t>(size.QuadPart)};
}

}  // namespace

bool StreamExists(const std::string& file, const std::string& streamName) {
    const ErrorOr<std::wstring> path = WidePath(file, streamName, "GetFileAttributesW");
    if (!path) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(path->c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

ErrorOr<std::vector<core::StreamEntry>> ListNamedStreams(const std::string& file) {
    const ErrorOr<std::wstring> path = WidePath(file, std::string(), "CreateFileW");
    if (!path) {
        return path.error();
    }
    // No sharing: while anyone else holds the file open the walk does not
    // start, rather than reading streams that are changing under it.
    ScopedHandle handle(
        CreateFileW(path->c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle.valid()) {
        return LastError("CreateFileW", file);
    }
    BackupStreamReader reader(handle.get());
    // The handle was only read: what was listed stands whatever its close says.
    try {
        std::vector<core::StreamEntry> listed = core::WalkBackupStreams(reader, NameToUtf8);
        // A walk cut short by a failed read has not seen every stream, and a
        // list that misses some would pass for the file's whole list.
        if (reader.failure() != ERROR_SUCCESS) {
            return MakeError(reader.failure(), "BackupRead", file);
        }
        // A name that no backend addresses is not listed.
        std::erase_if(listed, [](const core::StreamEntry& entry) {
            return !core::IsNamedStreamName(entry.name, core::SecondColon::Refused);
        });
        return listed;
    } catch (const std::bad_alloc&) {
        return MakeError(ERROR_NOT_ENOUGH_MEMORY, "BackupRead", file);
    }
}

Status CheckReadable(const std::string& file, const std::string& streamName, std::size_t limit) {
    const std::string path = StreamPath(file, streamName);
    const ErrorOr<std::wstring> wide = WidePath(file, streamName, "CreateFileW");
    if (!wide) {
        return wide.error();
    }
    // No access asked: the handle only tells the type and the size, and no
    // device is read or written through it.
    ScopedHandle handle(CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        return LastError("CreateFileW", path);
    }
    return CheckOpened(handle.get(), limit, path).status;
}

Status ReadStreamInBlocks(const std::string& file, const std::string& streamName, std::size_t limit,
                          const BlockSink& sink) {
    const std::string path = StreamPath(file, streamName);
    const ErrorOr<std::wstring> wide = WidePath(file, streamName, "CreateFileW");
    if (!wide) {
        return wide.error();
    }
    // Deny-write sharing: others may read meanwhile, nobody may write, and
    // the open fails while someone already writes.
    ScopedHandle handle(CreateFileW(wide->c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        return LastError("CreateFileW", path);
    }
    const Opened opened = CheckOpened(handle.get(), limit, path);
    if (!opened.status) {
        return opened.status;
    }

    // As many bytes as the size when the reading starts, which is within the
    // limit: a stream that grows meanwhile is read no further.
    std::string buffer;
    try {
        buffer.resize(std::min(std::max<std::size_t>(opened.size, 1), kIoChunk));
    } catch (const std::bad_alloc&) {
        return MakeError(ERROR_NOT_ENOUGH_MEMORY, "ReadFile", path);
    }
    std::size_t done = 0;
    while (done < opened.size) {
        const DWORD chunk = static_cast<DWORD>(std::min(opened.size - done, buffer.size()));
        DWORD got = 0;
        if (!ReadFile(handle.get(), buffer.data(), chunk, &got, nullptr)) {
            return LastError("ReadFile", path);
        }
        if (got == 0) {
            break;  // the stream ended before its size: it is what is there
        }
        done += got;
        if (!sink(std::string_view(buffer.data(), got))) {
            return {};
        }
    }

    if (!handle.close()) {
        return LastError("CloseHandle", path);
    }
    return {};
}

ErrorOr<std::string> ReadStream(const std::string& file, const std::string& streamName, std::size_t limit) {
    std::string bytes;
    bool outOfMemory = false;
    const Status read = ReadStreamInBlocks(file, streamName, limit, [&](std::string_view block) {
        try {
            bytes.append(block);
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
            return false;
        }
        return true;
    });
    if (!read) {
        return read.error();
    }
    if (outOfMemory) {
        return MakeError(ERROR_NOT_ENOUGH_MEMORY, "ReadFile", StreamPath(file, streamName));
    }
    return bytes;
}

Status WriteStream(const std::string& file, const std::string& streamName, core::ByteSource& bytes) {
    const std::string path = StreamPath(file, streamName);
    if (!IsAddressable(file, streamName)) {
        return MakeError(ERROR_INVALID_NAME, "CreateFileW", path);
    }
    // An existing file or stream is rewritten in place through the rollback
    // journal, never created anew, so the file keeps its identity and its
    // other streams. Only what is missing is created, then unshared, and
    // has no old bytes to keep.
    if (StreamExists(file, streamName)) {
        return OverwriteInPlace(SystemFileOps(), file, streamName, bytes);
    }
    return WriteNewStream(SystemFileOps(), file, streamName, bytes);
}

Status WriteStream(const std::string& file, const std::string& streamName, std::string_view bytes) {
    core::BytesInMemory source(bytes);
    return WriteStream(file, streamName, source);
}

Status DeleteNamedStream(const std::string& file, const std::string& streamName) {
    const std::string path = StreamPath(file, streamName);
    // The empty name is the file itself, which this never deletes.
    if (streamName.empty()) {
        return MakeError(ERROR_INVALID_NAME, "DeleteFileW", path);
    }
    const ErrorOr<std::wstring> wide = WidePath(file, streamName, "DeleteFileW");
    if (!wide) {
        return wide.error();
    }
    if (!DeleteFileW(wide->c_str())) {
        return LastError("DeleteFileW", path);
    }
    return Status();
}

// Stream paths are the same on every NTFS volume: nothing to work out once.
SameFileScope::SameFileScope() = default;

SameFileScope::~SameFileScope() = default;

// An NTFS stream is bound only by the volume's room.
std::optional<std::uint64_t> NamedStreamSizeLimit(const std::string&, const std::string&) { return std::nullopt; }

std::string StreamPathForDisplay(const std::string& file, const std::string& streamName) {
    return StreamPath(file, streamName);
}

}  // namespace quorvent::platform
