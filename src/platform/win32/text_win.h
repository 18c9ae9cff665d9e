// Conversions between 8-bit text and UTF-16 on Windows: the code pages the
// pages' bytes are in, and the UTF-8 the backend's paths and names are in.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace quorvent::platform::win32 {

// MultiByteToWideChar with no flags: bytes that are not valid in the code
// page become U+FFFD. Empty optional when the system refuses (unknown code
// page, text longer than the calls can count).
std::optional<std::wstring> ToWide(std::string_view bytes, UINT codePage);

// The code pages whose conversion calls refuse every flag (UTF-7, the
// ISO-2022 family, the ISCII pages, GB18030 and the others the system lists,
// and EUC-JP's 20932). They have no best fit to turn off, and cannot say
// whether a default character stood in for a missing one.
bool RefusesConversionFlags(UINT codePage);

// WideCharToMultiByte without best fit: anything the code page cannot hold
// becomes its default character. Empty optional when the system refuses.
std::optional<std::string> FromWide(std::wstring_view wide, UINT codePage);

// The same, and lossy tells whether a default character stood in for
// something, where the code page can tell (not where it refuses flags), or,
// with an empty optional, that the text holds a lone surrogate on the way
// to UTF-8.
std::optional<std::string> FromWide(std::wstring_view wide, UINT codePage, bool& lossy);

// The same conversion, exact or nothing: empty optional when anything does
// not come back unchanged (a character the code page cannot hold, a lone
// surrogate on the way to UTF-8), so no other text stands in for it.
std::optional<std::string> FromWideExact(std::wstring_view wide, UINT codePage);

// Strict UTF-8 to UTF-16: empty optional for bytes that are not UTF-8.
std::optional<std::wstring> Utf8ToWide(std::string_view utf8);

// UTF-16 from the system (names, paths, messages) as the backend's UTF-8;
// empty optional for a lone surrogate, which UTF-8 cannot hold.
std::optional<std::string> WideToUtf8(std::wstring_view wide);

// The path (a file, or a file and a stream name) as the wide functions take
// it. A path as long as MAX_PATH allows or longer is made full and gets
// the "\\?\" prefix, under which the system neither parses nor shortens
// it. A path that is not UTF-8 or holds a zero character is an error
// naming it, made as if call had failed on it.
ErrorOr<std::wstring> SystemPath(std::string_view path, const char* call);

}  // namespace quorvent::platform::win32
