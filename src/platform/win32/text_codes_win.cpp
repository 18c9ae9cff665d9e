// The Windows side of character codes: exact conversions through the
// system's own, and no detector yet (the system offers one only through
// MLang's COM interface, which is not taken on here): streams without a BOM
// that are not valid in the system code page stay in it.
#include <windows.h>

#include <climits>

#include "platform/text_codes.h"
#include "platform/win32/text_win.h"

namespace quorvent::platform {
namespace {

using Stop = ExactConversion::Stop;

bool IsUtf16(unsigned id) { return id == core::kUtf16Le || id == core::kUtf16Be; }

// The number the conversion calls know a code by: EUC-JP is 20932 there.
UINT SystemNumber(const core::CodePage& cp) { return cp.id() == core::kEucJp ? 20932 : cp.id(); }

std::optional<std::wstring> Utf16Units(std::string_view bytes, bool bigEndian) {
    if (bytes.size() % 2 != 0) return std::nullopt;
    std::wstring wide(bytes.size() / 2, L'\0');
    for (std::size_t i = 0; i < wide.size(); ++i) {
        const auto first = static_cast<unsigned char>(bytes[2 * i]);
        const auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        wide[i] = static_cast<wchar_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    return wide;
}

std::string Utf16Bytes(std::wstring_view wide, bool bigEndian) {
    std::string bytes;
    bytes.reserve(wide.size() * 2);
    for (wchar_t unit : wide) {
        const auto high = static_cast<char>((unit >> 8) & 0xFF);
        const auto low = static_cast<char>(unit & 0xFF);
        bytes.push_back(bigEndian ? high : low);
        bytes.push_back(bigEndian ? low : high);
    }
    return bytes;
}

std::optional<std::wstring> Widen(std::string_view bytes, UINT id) {
    if (bytes.empty()) return std::wstring();
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
    const DWORD flags = win32::RefusesConversionFlags(id) ? 0 : MB_ERR_INVALID_CHARS;
    const int length = static_cast<int>(bytes.size());
    const int needed = MultiByteToWideChar(id, flags, bytes.data(), length, nullptr, 0);
    if (needed <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(id, flags, bytes.data(), length, wide.data(), needed) != needed) return std::nullopt;
    return wide;
}

// Exact or nothing: a default character standing in for a missing one is a
// failure.
std::optional<std::string> Narrow(std::wstring_view wide, UINT id) {
    bool lossy = false;
    std::optional<std::string> bytes = win32::FromWide(wide, id, lossy);
    if (lossy) return std::nullopt;
    return bytes;
}

}  // namespace

// The system's calls say that a conversion failed, not where: a failure is
// reported at offset 0.
ExactConversion ConvertExactly(std::string_view in, const core::CodePage& from, const core::CodePage& to) {
    ExactConversion result;
    const std::optional<std::wstring> wide =
        IsUtf16(from.id()) ? Utf16Units(in, from.id() == core::kUtf16Be) : Widen(in, SystemNumber(from));
    if (!wide) {
        result.stop = IsUtf16(from.id()) ? Stop::Truncated : Stop::Invalid;
        return result;
    }
    if (IsUtf16(to.id())) {
        result.out = Utf16Bytes(*wide, to.id() == core::kUtf16Be);
        return result;
    }
    std::optional<std::string> out = Narrow(*wide, SystemNumber(to));
    if (!out) {
        result.stop = Stop::Invalid;
        return result;
    }
    result.out = std::move(*out);
    return result;
}

std::optional<core::CodePage> GuessCodePage(std::string_view) { return std::nullopt; }

}  // namespace quorvent::platform
