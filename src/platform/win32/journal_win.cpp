// The file operations under the rollback journal on Windows: handles read
// and written at an offset, a byte-range lock, and the journals' folder in
// the user's local application data.
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"
#include "platform/state_folder.h"
#include "platform/win32/errors_win.h"
#include "platform/win32/scoped_handle_win.h"
#include "platform/win32/text_win.h"

namespace quorvent::platform {
namespace {

using win32::LastError;
using win32::MakeError;
using win32::ScopedHandle;
using win32::SystemPath;

// Locks on Windows keep others from reading and writing the bytes they
// cover; one byte far past any journal's end guards the save and leaves the
// journal readable.
constexpr std::uint64_t kLockOffset = std::uint64_t{1} << 62;

// Splits a 64-bit offset into the two 32-bit halves the API takes: kLockOffset, 1 << 62, becomes
// Offset 0 and OffsetHigh 0x40000000. The event handle stays null.
OVERLAPPED At(std::uint64_t offset) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    return at;
}

class WinFile final : public OpenFile {
public:
    WinFile(HANDLE handle, std::string path) : handle_(handle), path_(std::move(path)) {}

    ErrorOr<std::size_t> readAt(std::uint64_t offset, char* buffer, std::size_t count) override {
        std::size_t got = 0;
        while (got < count) {
            OVERLAPPED at = At(offset + got);
            DWORD n = 0;
            const DWORD want = static_cast<DWORD>(std::min(count - got, kIoChunk));
            if (!ReadFile(handle_.get(), buffer + got, want, &n, &at)) {
                if (GetLastError() == ERROR_HANDLE_EOF) break;
                return LastError("ReadFile", path_);
            }
            if (n == 0) break;
            got += n;
        }
        return got;
    }
    Status writeAt(std::uint64_t offset, std::string_view bytes) override {
        for (std::size_t done = 0; done < bytes.size();) {
            OVERLAPPED at = At(offset + done);
            DWORD put = 0;
            const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, kIoChunk));
            if (!WriteFile(handle_.get(), bytes.data() + done, chunk, &put, &at)) return LastError("WriteFile", path_);
            // A write that takes nothing would take nothing forever.
            if (put == 0) return MakeError(ERROR_WRITE_FAULT, "WriteFile", path_);
            done += put;
        }
        return {};
    }
    Status setLength(std::uint64_t length) override {
        FILE_END_OF_FILE_INFO end{};
        end.EndOfFile.QuadPart = static_cast<LONGLONG>(length);
        return Check(SetFileInformationByHandle(handle_.get(), FileEndOfFileInfo, &end, sizeof end),
                     "SetFileInformationByHandle");
    }
    ErrorOr<std::uint64_t> length() override {
        LARGE_INTEGER size{};
        if (!GetFileSizeEx(handle_.get(), &size)) return LastError("GetFileSizeEx", path_);
        return static_cast<std::uint64_t>(size.QuadPart);
    }
    Status reserve(std::uint64_t length) override {
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
        if (SetFileInformationByHandle(handle_.get(), FileAllocationInfo, &allocation, sizeof allocation)) return {};
        const DWORD code = GetLastError();
        // Anything but a full volume: no reservation, and a write that runs out of space fails instead.
        if (code != ERROR_DISK_FULL && code != ERROR_HANDLE_DISK_FULL) return {};
        return MakeError(code, "SetFileInformationByHandle", path_);
    }
    Status sync() override { return Check(FlushFileBuffers(handle_.get()), "FlushFileBuffers"); }
    ErrorOr<bool> tryLock() override {
        OVERLAPPED at = At(kLockOffset);
        if (LockFileEx(handle_.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) return true;
        if (GetLastError() == ERROR_LOCK_VIOLATION) return false;
        return LastError("LockFileEx", path_);
    }
    Status close() override { return Check(handle_.close(), "CloseHandle"); }
    HANDLE handle() const { return handle_.get(); }

private:
    // The system call has to be made in the argument itself, so that nothing runs between its
    // failure and LastError.
    Status Check(BOOL ok, const char* call) const {
        if (!ok) return LastError(call, path_);
        return {};
    }

    ScopedHandle handle_;
    // Used for error messages only; after a rename it still shows the path the handle was opened
    // by.
    std::string path_;
};

// The journal's handles all share deletion, so that it can be renamed and
// removed while its save holds it open and locked.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

ErrorOr<std::unique_ptr<WinFile>> Open(const std::string& path, DWORD access, DWORD share, DWORD how) {
    const ErrorOr<std::wstring> wide = SystemPath(path, "CreateFileW");
    if (!wide) return wide.error();
    HANDLE handle = CreateFileW(wide->c_str(), access, share, nullptr, how, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return LastError("CreateFileW", path);
    return std::make_unique<WinFile>(handle, path);
}

ErrorOr<std::unique_ptr<OpenFile>> OpenAny(const std::string& path, DWORD access, DWORD share, DWORD how) {
    auto opened = Open(path, access, share, how);
    if (!opened) return opened.error();
    return std::unique_ptr<OpenFile>(std::move(*opened));
}

// A stream's handle reports the identity of the file it belongs to.
ErrorOr<FileIdentity> IdentityOf(HANDLE handle, const std::string& path) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) return LastError("GetFileInformationByHandle", path);
    return FileIdentity{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow,
                        true};
}

class WinFileOps final : public FileOps {
public:
    ErrorOr<std::string> journalFolder(bool make) override {
        wchar_t base[MAX_PATH] = {};
        const HRESULT found = SHGetFolderPathW(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base);
        if (FAILED(found)) return MakeError(static_cast<DWORD>(found), "SHGetFolderPathW", "CSIDL_LOCAL_APPDATA");
        // A user name the code page cannot hold is in this path too.
        const std::optional<std::string> utf8 = win32::WideToUtf8(base);
        if (!utf8) return MakeError(ERROR_NO_UNICODE_TRANSLATION, "SHGetFolderPathW", "CSIDL_LOCAL_APPDATA");
        const std::string folder = *utf8 + "\\Quorvent";
        if (make) {
            const ErrorOr<std::wstring> wide = SystemPath(folder, "CreateDirectoryW");
            if (!wide) return wide.error();
            if (!CreateDirectoryW(wide->c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
                return LastError("CreateDirectoryW", folder);
            }
        }
        return folder;
    }
    std::string pathIn(const std::string& folder, const std::string& name) override { return folder + "\\" + name; }
    ErrorOr<std::vector<std::string>> listFolder(const std::string& folder) override {
        const ErrorOr<std::wstring> pattern = SystemPath(folder + "\\*", "FindFirstFileW");
        if (!pattern) return pattern.error();
        WIN32_FIND_DATAW entry{};
        HANDLE search = FindFirstFileW(pattern->c_str(), &entry);
        if (search == INVALID_HANDLE_VALUE) return LastError("FindFirstFileW", folder);
        std::vector<std::string> names;
        do {
            // The journals' own names are ASCII; anything else in the folder
            // that UTF-8 cannot hold is no journal and is passed over.
            if (std::optional<std::string> name = win32::WideToUtf8(entry.cFileName)) names.push_back(std::move(*name));
        } while (FindNextFileW(search, &entry));
        const DWORD ended = GetLastError();
        (void)FindClose(search);  // only read from: nothing to lose
        if (ended != ERROR_NO_MORE_FILES) return MakeError(ended, "FindNextFileW", folder);
        return names;
    }
    ErrorOr<OpenedStream> openStream(const std::string& file, const std::string& stream) override {
        // Deny-write sharing: others may read meanwhile, nobody may write.
        auto opened = Open(file + stream, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, OPEN_EXISTING);
        if (!opened) return opened.error();
        const HANDLE handle = (*opened)->handle();
        auto id = IdentityOf(handle, file + stream);
        if (!id) return id.error();
        // Consoles, pipes and devices take the bytes as they come.
        const bool regular = GetFileType(handle) == FILE_TYPE_DISK;
        return OpenedStream{std::unique_ptr<OpenFile>(std::move(*opened)), *id, regular};
    }
    ErrorOr<std::unique_ptr<OpenFile>> createStream(const std::string& file, const std::string& stream) override {
        return OpenAny(file + stream, GENERIC_READ | GENERIC_WRITE, 0, CREATE_ALWAYS);
    }
    ErrorOr<std::unique_ptr<OpenFile>> createJournal(const std::string& path) override {
        return OpenAny(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, CREATE_NEW);
    }
    ErrorOr<std::unique_ptr<OpenFile>> openJournal(const std::string& path) override {
        return OpenAny(path, GENERIC_READ, kShareAll, OPEN_EXISTING);
    }
    Status rename(const std::string& from, const std::string& to) override {
        const ErrorOr<std::wstring> wideFrom = SystemPath(from, "MoveFileExW");
        if (!wideFrom) return wideFrom.error();
        const ErrorOr<std::wstring> wideTo = SystemPath(to, "MoveFileExW");
        if (!wideTo) return wideTo.error();
        // Write-through: the new name is on disk when the call returns.
        if (!MoveFileExW(wideFrom->c_str(), wideTo->c_str(), MOVEFILE_WRITE_THROUGH))
            return LastError("MoveFileExW", from);
        return {};
    }
    Status remove(const std::string& path) override {
        const ErrorOr<std::wstring> wide = SystemPath(path, "DeleteFileW");
        if (!wide) return wide.error();
        if (!DeleteFileW(wide->c_str())) return LastError("DeleteFileW", path);
        return {};
    }
    ErrorOr<FileIdentity> identity(const std::string& file) override {
        // Opened for its identity only: no access, and folders are refused.
        auto opened = Open(file, 0, kShareAll, OPEN_EXISTING);
        if (!opened) return opened.error();
        return IdentityOf((*opened)->handle(), file);
    }
    std::string absolute(const std::string& file) override {
        const std::optional<std::wstring> wide = win32::Utf8ToWide(file);
        if (!wide || wide->find(L'\0') != std::wstring::npos) return file;
        const DWORD size = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
        if (size == 0) return file;
        std::wstring full(size, L'\0');
        const DWORD got = GetFullPathNameW(wide->c_str(), size, full.data(), nullptr);
        if (got == 0 || got >= size) return file;
        full.resize(got);
        return win32::WideToUtf8(full).value_or(file);
    }
    std::uint64_t processId() override { return GetCurrentProcessId(); }
    Error unexpectedBytes(bool write, const std::string& path) override {
        return write ? MakeError(ERROR_INVALID_DATA, "WriteFile", path)
                     : MakeError(ERROR_FILE_CORRUPT, "ReadFile", path);
    }
};

}  // namespace

// Built on the first call and kept until the program ends; callers borrow it.
FileOps& SystemFileOps() {
    static WinFileOps ops;
    return ops;
}

// The local application-data folder is the user's by its access list, which
// Windows gives it; nothing here loosens or checks it.
std::optional<StateFolderNotice> CheckStateFolder() {
    (void)SystemFileOps().journalFolder(true);
    return std::nullopt;
}

}  // namespace quorvent::platform
