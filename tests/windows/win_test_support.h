// What the Windows tests share: their folders, whether Wine runs them, and
// the outcomes left for the runner to check on the unmounted NTFS image.
#pragma once

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "platform/win32/text_win.h"

namespace quorvent::wintest {

inline std::string Utf8(std::wstring_view wide) {
    return platform::win32::WideToUtf8(wide).value_or("<no UTF-8 form>");
}

// The runner's setting, or empty when it is not set.
inline std::string Setting(const wchar_t* name) {
    wchar_t value[4096];
    const DWORD length = GetEnvironmentVariableW(name, value, 4096);
    if (length == 0 || length >= 4096) return std::string();
    return Utf8(std::wstring_view(value, length));
}

// Debian's Wine 8.0 has no stream listing (BackupRead, FindFirstStreamW and
// NtQueryInformationFile's stream information are stubs there).
inline bool UnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A fresh folder of the test's own under the system's temporary folder.
inline std::string LocalFolder(const std::string& name) {
    wchar_t base[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, base);
    EXPECT_GT(length, 0u);
    const std::string folder = Utf8(std::wstring_view(base, length)) + "quorvent-" + name;
    const std::wstring wide = *platform::win32::Utf8ToWide(folder);
    (void)CreateDirectoryW(wide.c_str(), nullptr);
    return folder;
}

// The NTFS drive mounted by ntfs-3g with Windows stream names ("N:\"), or
// empty when the runner gave none.
inline std::string NtfsRoot() { return Setting(L"QUORVENT_TEST_NTFS"); }

// Records that after the run the image must hold bytes in this stream
// (imagePath from the volume's root, "/dir/file"; stream empty for the main
// one), or, with absent, no such stream. The runner reads the list once the
// volume is unmounted.
inline void ExpectOnImage(const std::string& imagePath, const std::string& stream, std::string_view bytes,
                          bool absent = false) {
    const std::string folder = Setting(L"QUORVENT_TEST_EXPECT");
    ASSERT_FALSE(folder.empty()) << "QUORVENT_TEST_EXPECT is not set";
    static int count = 0;
    // Each run of the tests adds to the one list: the names carry the process.
    const std::string name = "expect-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(++count) + ".bin";
    {
        std::ofstream out(std::filesystem::path(*platform::win32::Utf8ToWide(folder + "\\" + name)), std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        ASSERT_TRUE(out.good());
    }
    std::ofstream list(std::filesystem::path(*platform::win32::Utf8ToWide(folder + "\\list.txt")),
                       std::ios::app | std::ios::binary);
    // "-" for the main stream: the runner's read would fold an empty field.
    list << imagePath << '\t' << (stream.empty() ? std::string("-") : stream) << '\t'
         << (absent ? std::string("absent") : name) << '\n';
    ASSERT_TRUE(list.good());
}

}  // namespace quorvent::wintest
