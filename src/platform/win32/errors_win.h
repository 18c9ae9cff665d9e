// Win32 failures turned into Error values, in one place for the backend.
#pragma once

#include <windows.h>

#include <string>

#include "platform/result.h"

namespace quorvent::platform::win32 {

// The system's text for an error code, in UTF-8, without the line break
// FormatMessageW puts at its end.
std::string SystemMessage(DWORD code);

// An Error for code, made by call on path (the display form of the path).
Error MakeError(DWORD code, const char* call, const std::string& path);

// An Error for GetLastError(); call it right after the failing call, before
// anything else can change the thread's last error.
Error LastError(const char* call, const std::string& path);

}  // namespace quorvent::platform::win32
