// Win32 failures turned into Error values, in one place for the backend.
#include "platform/win32/errors_win.h"

#include "platform/failure.h"
#include "platform/win32/text_win.h"

#include <memory>
#include <string_view>

namespace quorvent::platform::win32 {

namespace {

// FormatMessageW's own buffer goes back with LocalFree, also when copying
// the text out of it throws. A LocalFree that fails leaves nothing to do.
struct LocalFreeDeleter {
    void operator()(wchar_t* buffer) const { (void)LocalFree(buffer); }
};

}  // namespace

std::string SystemMessage(DWORD code) {
    wchar_t* buffer = nullptr;
    const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS;
    // Language 0 lets the system pick the user's language, which is what the
    // rest of the program's messages are shown in.
    const DWORD length = FormatMessageW(flags, nullptr, code, 0, reinterpret_cast<LPWSTR>(&buffer), 0, nullptr);
    if (length == 0 || buffer == nullptr) {
        // No text for this code: the number is better than nothing.
        return std::to_string(code);
    }
    const std::unique_ptr<wchar_t, LocalFreeDeleter> owner(buffer);
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
        text.remove_suffix(1);
    }
    return WideToUtf8(text).value_or(std::to_string(code));
}

Error MakeError(DWORD code, const char* call, const std::string& path) {
    Error error;
    error.code = static_cast<int>(code);
    error.call = call;
    error.path = path;
    error.text = SystemMessage(code);
    return error;
}

Error LastError(const char* call, const std::string& path) {
    const DWORD code = GetLastError();
    // A call that fails without setting an error still failed.
    return MakeError(code != ERROR_SUCCESS ? code : ERROR_GEN_FAILURE, call, path);
}

}  // namespace quorvent::platform::win32

namespace quorvent::platform {

FailureKind KindOf(const Error& error) {
    if (error.kind == Error::Kind::NoJournal) {
        return FailureKind::NoJournal;
    }
    switch (static_cast<DWORD>(error.code)) {
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return FailureKind::VolumeFull;
    case ERROR_WRITE_PROTECT:
        return FailureKind::ReadOnlyVolume;
    case ERROR_ACCESS_DENIED:
        return FailureKind::NoPermission;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FailureKind::ReadOnlyFile;  // another program holds it open for writing
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return FailureKind::Gone;
    case ERROR_NOT_READY:
    case ERROR_DEV_NOT_EXIST:
    case ERROR_BAD_NETPATH:
    case ERROR_NETNAME_DELETED:
        return FailureKind::VolumeGone;
    default:
        return FailureKind::Other;
    }
}

}  // namespace quorvent::platform
