// Conversions between 8-bit text in a Windows code page and UTF-16.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace quorvent::platform::win32 {

// MultiByteToWideChar with no flags: bytes that are not valid in the code
// page become U+FFFD. Empty optional when the system refuses (unknown code
// page, text longer than the calls can count).
std::optional<std::wstring> ToWide(std::string_view bytes, UINT codePage);

// WideCharToMultiByte with no flags and no default character of our own:
// best-fit mapping stays on and anything unmappable becomes the code page's
// default character. Empty optional when the system refuses.
std::optional<std::string> FromWide(std::wstring_view wide, UINT codePage);

}  // namespace quorvent::platform::win32
