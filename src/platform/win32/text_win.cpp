// The Windows side of text: code pages, conversions, locale order, path delimiters.
#include "platform/win32/text_win.h"

#include <climits>
#include <utility>

#include "core/ordering.h"
#include "platform/streams.h"
#include "platform/win32/errors_win.h"

namespace quorvent::platform::win32 {

std::optional<std::wstring> ToWide(std::string_view bytes, UINT codePage) {
    if (bytes.empty()) {
        return std::wstring();
    }
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    const int inLength = static_cast<int>(bytes.size());
    const int needed = MultiByteToWideChar(codePage, 0, bytes.data(), inLength, nullptr, 0);
    if (needed <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    const int written = MultiByteToWideChar(codePage, 0, bytes.data(), inLength, wide.data(), needed);
    if (written <= 0) {
        return std::nullopt;
    }
    wide.resize(static_cast<std::size_t>(written));
    return wide;
}

bool RefusesConversionFlags(UINT codePage) {
    return codePage == CP_UTF7 || codePage == 50220 || codePage == 50221 || codePage == 50222 || codePage == 50225 ||
           codePage == 50227 || codePage == 50229 || codePage == 52936 || codePage == 54936 ||
           (codePage >= 57002 && codePage <= 57011) || codePage == 20932;
}

// The system's conversion to 8-bit text. Best fit (é as e, ∞ as 8) is off
// wherever the code page takes the flag; UTF-8 and the pages that refuse
// flags have no best fit either.
std::optional<std::string> FromWide(std::wstring_view wide, UINT codePage, bool& lossy) {
    lossy = false;
    if (wide.empty()) {
        return std::string();
    }
    if (wide.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    const bool utf8 = codePage == CP_UTF8;
    const bool takesFlags = !utf8 && !RefusesConversionFlags(codePage);
    const DWORD flags = utf8 ? WC_ERR_INVALID_CHARS : takesFlags ? WC_NO_BEST_FIT_CHARS : 0;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = takesFlags ? &usedDefault : nullptr;
    const int inLength = static_cast<int>(wide.size());
    const int needed = WideCharToMultiByte(codePage, flags, wide.data(), inLength, nullptr, 0, nullptr, usedDefaultOut);
    if (needed <= 0) {
        // A lone surrogate on the way to UTF-8: no UTF-8 holds it.
        lossy = utf8 && GetLastError() == ERROR_NO_UNICODE_TRANSLATION;
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    const int written =
        WideCharToMultiByte(codePage, flags, wide.data(), inLength, bytes.data(), needed, nullptr, usedDefaultOut);
    if (written <= 0) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(written));
    lossy = usedDefault != FALSE;
    return bytes;
}

namespace {

bool StartsWith(std::wstring_view text, std::wstring_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

std::optional<std::string> FromWide(std::wstring_view wide, UINT codePage) {
    bool lossy = false;
    return FromWide(wide, codePage, lossy);
}

std::optional<std::string> FromWideExact(std::wstring_view wide, UINT codePage) {
    bool lossy = false;
    std::optional<std::string> bytes = FromWide(wide, codePage, lossy);
    if (!bytes || lossy) {
        return std::nullopt;
    }
    // Code pages that cannot say whether a default character was used are
    // asked the other way: the bytes must read back as the same text.
    if (codePage != CP_UTF8) {
        const std::optional<std::wstring> back = ToWide(*bytes, codePage);
        if (!back || *back != wide) {
            return std::nullopt;
        }
    }
    return bytes;
}

std::optional<std::wstring> Utf8ToWide(std::string_view utf8) {
    if (utf8.empty()) {
        return std::wstring();
    }
    if (utf8.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    const int inLength = static_cast<int>(utf8.size());
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, nullptr, 0);
    if (needed <= 0) {
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    const int written = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), inLength, wide.data(), needed);
    if (written <= 0) {
        return std::nullopt;
    }
    wide.resize(static_cast<std::size_t>(written));
    return wide;
}

std::optional<std::string> WideToUtf8(std::wstring_view wide) { return FromWideExact(wide, CP_UTF8); }

ErrorOr<std::wstring> SystemPath(std::string_view path, const char* call) {
    const std::string shown(path);
    if (path.find('\0') != std::string_view::npos) {
        return MakeError(ERROR_INVALID_NAME, call, shown);
    }
    std::optional<std::wstring> wide = Utf8ToWide(path);
    if (!wide) {
        return MakeError(ERROR_NO_UNICODE_TRANSLATION, call, shown);
    }
    // CreateDirectoryW stops at MAX_PATH less room for an 8.3 name, the
    // shortest limit of the calls the backend makes.
    constexpr std::size_t kLongPath = MAX_PATH - 12;
    if (wide->size() < kLongPath || StartsWith(*wide, L"\\\\?\\") || StartsWith(*wide, L"\\\\.\\")) {
        return std::move(*wide);
    }
    const DWORD size = GetFullPathNameW(wide->c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return LastError("GetFullPathNameW", shown);
    }
    std::wstring full(size, L'\0');
    const DWORD got = GetFullPathNameW(wide->c_str(), size, full.data(), nullptr);
    if (got == 0 || got >= size) {
        return LastError("GetFullPathNameW", shown);
    }
    full.resize(got);
    if (StartsWith(full, L"\\\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2);  // \\server\share\... as \\?\UNC\server\share\...
    }
    return L"\\\\?\\" + full;
}

}  // namespace quorvent::platform::win32

namespace quorvent::platform {

core::CodePage SystemCodePage() { return core::CodePage(GetACP()); }

std::string_view PathDelimiters() {
    // A Windows file name is what follows the last backslash, or the colon
    // of a drive ("C:a.txt").
    return "\\:";
}

bool NamesAreUnicode() { return true; }

int LocaleCompareIgnoreCase(std::string_view a, std::string_view b) {
    // Names are UTF-8 here; one that is not (it never came from the system)
    // is ordered by its bytes, after the names the locale can compare.
    const std::optional<std::wstring> wideA = win32::Utf8ToWide(a);
    const std::optional<std::wstring> wideB = win32::Utf8ToWide(b);
    if (!wideA || !wideB || wideA->size() > static_cast<std::size_t>(INT_MAX) ||
        wideB->size() > static_cast<std::size_t>(INT_MAX)) {
        if (wideA.has_value() != wideB.has_value()) return wideA ? -1 : 1;
        return core::CompareIgnoringAsciiCase(a, b);
    }
    // An empty string may carry a null pointer, which CompareStringEx refuses.
    const wchar_t* aData = wideA->empty() ? L"" : wideA->c_str();
    const wchar_t* bData = wideB->empty() ? L"" : wideB->c_str();
    const int result =
        CompareStringEx(LOCALE_NAME_USER_DEFAULT, NORM_IGNORECASE, aData, static_cast<int>(wideA->size()), bData,
                        static_cast<int>(wideB->size()), nullptr, nullptr, 0);
    if (result == 0) {
        // The locale could not compare them: fall back to a plain order so
        // the sort still sees a consistent answer.
        return core::CompareIgnoringAsciiCase(a, b);
    }
    return result - CSTR_EQUAL;
}

std::string CodePageToUtf8(std::string_view bytes, const core::CodePage& cp) {
    const std::optional<std::wstring> wide = win32::ToWide(bytes, cp.id());
    if (!wide) {
        return std::string();
    }
    return win32::FromWide(*wide, CP_UTF8).value_or(std::string());
}

std::string Utf8ToCodePage(std::string_view utf8, const core::CodePage& cp) {
    const std::optional<std::wstring> wide = win32::ToWide(utf8, CP_UTF8);
    if (!wide) {
        return std::string();
    }
    return win32::FromWide(*wide, cp.id()).value_or(std::string());
}

}  // namespace quorvent::platform
