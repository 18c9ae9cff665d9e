// Paths and names on Windows: the conversions between UTF-8, UTF-16 and the
// code pages, the long-path form, and files named in characters no code
// page holds, opened, written and read as themselves.
#include <windows.h>

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/streams.h"
#include "platform/win32/text_win.h"
#include "win_test_support.h"

namespace quorvent {
namespace {

using platform::ErrorOr;
using platform::win32::FromWide;
using platform::win32::FromWideExact;
using platform::win32::SystemPath;
using platform::win32::Utf8ToWide;
using platform::win32::WideToUtf8;

struct NameCase {
    const char* what;
    std::wstring wide;
    std::string utf8;
    // The name in code page 932 and 1252 when it comes back unchanged there.
    std::optional<std::string> cp932;
    std::optional<std::string> cp1252;
};

const NameCase kNames[] = {
    {"ascii", L"notes.txt", "notes.txt", "notes.txt", "notes.txt"},
    {"accents", L"r\u00e9sum\u00e9.txt", "r\xc3\xa9sum\xc3\xa9.txt", std::nullopt, "r\xe9sum\xe9.txt"},
    {"hangul", L"\ud55c\uad6d\uc5b4", "\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4", std::nullopt, std::nullopt},
    {"emoji (a surrogate pair)", L"\U0001F600.txt", "\xf0\x9f\x98\x80.txt", std::nullopt, std::nullopt},
    {"full-width", L"\uff21\uff22\uff23", "\xef\xbc\xa1\xef\xbc\xa2\xef\xbc\xa3", "\x82\x60\x82\x61\x82\x62",
     std::nullopt},
    {"kanji", L"\u5831\u544a\u66f8", "\xe5\xa0\xb1\xe5\x91\x8a\xe6\x9b\xb8", "\x95\xf1\x8d\x90\x8f\x91", std::nullopt},
    // U+2212 MINUS SIGN: best fit writes code page 932's full-width minus
    // (U+FF0D) and code page 1252's '-', each another character.
    {"best-fit bait", L"a\u2212b",
     "a\xe2\x88\x92"
     "b",
     std::nullopt, std::nullopt},
};

TEST(WindowsNames, Utf8AndUtf16ConvertExactlyBothWays) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(Utf8ToWide(c.utf8), c.wide);
        EXPECT_EQ(WideToUtf8(c.wide), c.utf8);
    }
}

TEST(WindowsNames, ACodePageHoldsANameExactlyOrRefusesIt) {
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FromWideExact(c.wide, 932), c.cp932);
        EXPECT_EQ(FromWideExact(c.wide, 1252), c.cp1252);
    }
}

TEST(WindowsNames, NoBestFitStandsInForAMissingCharacter) {
    // The pages' conversion puts the code page's default character where a
    // character is missing, never a look-alike that reads as another name.
    EXPECT_EQ(FromWide(L"r\u00e9sum\u00e9", 932), "r?sum?");
    EXPECT_EQ(FromWide(L"a\u221e", 1252), "a?");
}

TEST(WindowsNames, WhatUtf8CannotHoldIsRefused) {
    EXPECT_EQ(WideToUtf8(std::wstring(L"a") + wchar_t(0xd800) + L"b"), std::nullopt);  // a lone surrogate
    EXPECT_EQ(Utf8ToWide("a\xff"
                         "b"),
              std::nullopt);
    EXPECT_EQ(Utf8ToWide("\xc3"), std::nullopt);          // cut inside a character
    EXPECT_EQ(Utf8ToWide("\xed\xa0\x80"), std::nullopt);  // a surrogate written as UTF-8
}

TEST(WindowsNames, NamesAreUnicodeAndOrderedByTheLocale) {
    EXPECT_TRUE(platform::NamesAreUnicode());
    EXPECT_EQ(platform::LocaleCompareIgnoreCase("\xc3\xa9t\xc3\xa9", "\xc3\x89T\xc3\x89"), 0);
    EXPECT_LT(platform::LocaleCompareIgnoreCase("abc", "ABD"), 0);
}

TEST(WindowsPaths, ShortPathsPassAsTheyAreLongOnesGetThePrefix) {
    EXPECT_EQ(*SystemPath("C:\\r\xc3\xa9sum\xc3\xa9.txt:notes", "CreateFileW"), L"C:\\r\u00e9sum\u00e9.txt:notes");

    const std::string longName(300, 'x');
    const ErrorOr<std::wstring> local = SystemPath("C:\\dir\\..\\" + longName + ":notes", "CreateFileW");
    ASSERT_TRUE(local.ok());
    // Made full first: under the prefix the system would not take ".." away.
    EXPECT_EQ(*local, L"\\\\?\\C:\\" + std::wstring(300, L'x') + L":notes");

    const ErrorOr<std::wstring> share = SystemPath("\\\\server\\share\\" + longName, "CreateFileW");
    ASSERT_TRUE(share.ok());
    EXPECT_EQ(*share, L"\\\\?\\UNC\\server\\share\\" + std::wstring(300, L'x'));

    const std::wstring prefixed = L"\\\\?\\C:\\" + std::wstring(300, L'y');
    EXPECT_EQ(*SystemPath(wintest::Utf8(prefixed), "CreateFileW"), prefixed);
}

TEST(WindowsPaths, APathThatIsNoUtf8OrHoldsAZeroIsAnErrorNamingIt) {
    const ErrorOr<std::wstring> broken = SystemPath("C:\\a\xff.txt", "DeleteFileW");
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.error().code, ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(broken.error().call, "DeleteFileW");
    EXPECT_EQ(broken.error().path, "C:\\a\xff.txt");

    const ErrorOr<std::wstring> zero = SystemPath(std::string("C:\\a\0:b", 7), "CreateFileW");
    ASSERT_FALSE(zero.ok());
    EXPECT_EQ(zero.error().code, ERROR_INVALID_NAME);
}

// Bytes of a file through the wide functions, outside the backend.
std::optional<std::string> BytesOf(const std::wstring& path) {
    HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    std::string bytes(1 << 16, '\0');
    DWORD got = 0;
    const BOOL ok = ReadFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
    CloseHandle(handle);
    if (!ok) return std::nullopt;
    bytes.resize(got);
    return bytes;
}

// Under code page 932 the best fit of "résumé.txt" is "resume.txt", a file
// of its own that must stay as it is.
TEST(WindowsPaths, AFileNamedInAnyScriptIsWrittenAndReadAsItself) {
    const std::string folder = wintest::LocalFolder("names");
    const std::wstring wideFolder = *Utf8ToWide(folder);
    const std::wstring bystander = wideFolder + L"\\resume.txt";
    {
        HANDLE handle = CreateFileW(bystander.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(handle, INVALID_HANDLE_VALUE);
        DWORD put = 0;
        ASSERT_TRUE(WriteFile(handle, "untouched", 9, &put, nullptr));
        CloseHandle(handle);
    }
    for (const NameCase& c : kNames) {
        SCOPED_TRACE(c.what);
        const std::string file = folder + "\\" + c.utf8;
        const std::string bytes = std::string("bytes of ") + c.what;
        ASSERT_TRUE(platform::WriteStream(file, "", bytes).ok());
        EXPECT_TRUE(platform::StreamExists(file, ""));
        EXPECT_EQ(BytesOf(wideFolder + L"\\" + c.wide), bytes) << "not under its own name";
        const ErrorOr<std::string> read = platform::ReadStream(file, "");
        ASSERT_TRUE(read.ok()) << read.error().text;
        EXPECT_EQ(*read, bytes);
        // Rewritten in place through the journal, then removed.
        ASSERT_TRUE(platform::WriteStream(file, "", bytes + " again").ok());
        EXPECT_EQ(BytesOf(wideFolder + L"\\" + c.wide), bytes + " again");
        EXPECT_TRUE(DeleteFileW((wideFolder + L"\\" + c.wide).c_str()));
    }
    EXPECT_EQ(BytesOf(bystander), "untouched");
}

TEST(WindowsPaths, AFileDeeperThanMaxPathIsReachedThroughThePrefix) {
    std::string folder = wintest::LocalFolder("long");
    // Nested folders of 60 characters until the file's path is past 300.
    while (folder.size() < 300) {
        folder += "\\" + std::string(60, 'd');
        const ErrorOr<std::wstring> wide = SystemPath(folder, "CreateDirectoryW");
        ASSERT_TRUE(wide.ok());
        ASSERT_TRUE(CreateDirectoryW(wide->c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    const std::string file = folder + "\\\xed\x95\x9c.txt";
    ASSERT_TRUE(platform::WriteStream(file, "", "deep").ok());
    EXPECT_EQ(*platform::ReadStream(file, ""), "deep");
    ASSERT_TRUE(platform::WriteStream(file, "", "deeper").ok());  // in place, through the journal
    EXPECT_EQ(*platform::ReadStream(file, ""), "deeper");
    EXPECT_TRUE(platform::StreamExists(file, ""));
}

}  // namespace
}  // namespace quorvent
