// The Windows side of text: code pages, conversions, locale order, path delimiters.
#include "platform/win32/text_win.h"

#include <climits>

#include "core/ordering.h"
#include "platform/streams.h"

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

std::optional<std::string> FromWide(std::wstring_view wide, UINT codePage) {
    if (wide.empty()) {
        return std::string();
    }
    if (wide.size() > static_cast<std::size_t>(INT_MAX)) {
        return std::nullopt;
    }
    const int inLength = static_cast<int>(wide.size());
    const int needed = WideCharToMultiByte(codePage, 0, wide.data(), inLength, nullptr, 0, nullptr, nullptr);
    if (needed <= 0) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(needed), '\0');
    const int written = WideCharToMultiByte(codePage, 0, wide.data(), inLength, bytes.data(), needed, nullptr, nullptr);
    if (written <= 0) {
        return std::nullopt;
    }
    bytes.resize(static_cast<std::size_t>(written));
    return bytes;
}

}  // namespace quorvent::platform::win32

namespace quorvent::platform {

core::CodePage SystemCodePage() { return core::CodePage(GetACP()); }

std::string_view PathDelimiters() {
    // A Windows file name is what follows the last backslash, or the colon
    // of a drive ("C:a.txt").
    return "\\:";
}

int LocaleCompareIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() > static_cast<std::size_t>(INT_MAX) || b.size() > static_cast<std::size_t>(INT_MAX)) {
        return core::CompareIgnoringAsciiCase(a, b);
    }
    // An empty view may carry a null pointer, which CompareStringA refuses.
    const char* aData = a.empty() ? "" : a.data();
    const char* bData = b.empty() ? "" : b.data();
    const int result = CompareStringA(LOCALE_USER_DEFAULT, NORM_IGNORECASE, aData, static_cast<int>(a.size()), bData,
                                      static_cast<int>(b.size()));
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
