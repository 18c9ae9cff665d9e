// Stamps of streams on Windows: the file's volume serial and index, the
// stream's size and the file's change time, from one handle that asks for
// no access and so neither blocks nor is blocked by other programs.
#include "platform/stamp.h"

#include <windows.h>

#include "platform/win32/errors_win.h"
#include "platform/win32/scoped_handle_win.h"
#include "platform/win32/text_win.h"

namespace quorvent::platform {
namespace {

using win32::LastError;
using win32::ScopedHandle;

// NTFS takes change times from the system time, which moves once per clock
// interrupt, and writes some of them only when a handle closes; other
// volumes (FAT's two seconds, network servers) are coarser still.
constexpr std::int64_t kStep = 2 * 10000000LL;

bool Missing(DWORD code) {
    return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND || code == ERROR_INVALID_NAME;
}

std::int64_t Ticks(LARGE_INTEGER value) { return static_cast<std::int64_t>(value.QuadPart); }

}  // namespace

ErrorOr<std::optional<StreamStamp>> StampStream(const std::string& file, const std::string& streamName) {
    const std::string path = file + streamName;
    // The system's paths stop at a zero character, which would stamp
    // another path.
    if (path.find('\0') != std::string::npos) return std::optional<StreamStamp>();
    const ErrorOr<std::wstring> wide = win32::SystemPath(path, "CreateFileW");
    if (!wide) return wide.error();
    ScopedHandle handle(CreateFileW(wide->c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!handle.valid()) {
        const DWORD code = GetLastError();
        if (Missing(code)) return std::optional<StreamStamp>();
        return win32::MakeError(code, "CreateFileW", path);
    }
    BY_HANDLE_FILE_INFORMATION identity{};
    if (!GetFileInformationByHandle(handle.get(), &identity)) return LastError("GetFileInformationByHandle", path);
    if (identity.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return std::optional<StreamStamp>();
    FILE_BASIC_INFO basic{};
    if (!GetFileInformationByHandleEx(handle.get(), FileBasicInfo, &basic, sizeof basic))
        return LastError("GetFileInformationByHandleEx", path);
    FILE_STANDARD_INFO standard{};
    if (!GetFileInformationByHandleEx(handle.get(), FileStandardInfo, &standard, sizeof standard))
        return LastError("GetFileInformationByHandleEx", path);
    StreamStamp stamp;
    stamp.volume = identity.dwVolumeSerialNumber;
    stamp.file = (static_cast<std::uint64_t>(identity.nFileIndexHigh) << 32) | identity.nFileIndexLow;
    // A stream's handle reports that stream's size, and the file's times,
    // which every stream of the file shares.
    stamp.size = static_cast<std::uint64_t>(standard.EndOfFile.QuadPart);
    stamp.changed = Ticks(basic.ChangeTime);
    stamp.step = kStep;
    if (!handle.close()) return LastError("CloseHandle", path);
    return std::optional<StreamStamp>(stamp);
}

// Windows reports a change to any stream of a file on the file itself.
bool StreamsHaveOwnPaths(const std::string&) { return false; }

std::int64_t StampClockNow() {
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
}

}  // namespace quorvent::platform
