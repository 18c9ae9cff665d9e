// The kinds the saving protocol and the window branch on, over the Windows
// error codes, and the system's texts carried in UTF-8.
#include <windows.h>

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "platform/win32/errors_win.h"
#include "platform/win32/text_win.h"

namespace quorvent::platform {
namespace {

// Every row passes the same call and path, so a difference in kind can come only from the code. A
// new row needs just the code and its kind.
TEST(WindowsErrors, EachCodeHasItsKind) {
    struct Case {
        DWORD code;
        FailureKind kind;
    };
    // Sharing and lock violations, where another handle is in the way, count as ReadOnlyFile,
    // apart from ERROR_ACCESS_DENIED, which is NoPermission.
    const Case cases[] = {
        {ERROR_DISK_FULL, FailureKind::VolumeFull},
        {ERROR_HANDLE_DISK_FULL, FailureKind::VolumeFull},
        {ERROR_WRITE_PROTECT, FailureKind::ReadOnlyVolume},
        {ERROR_ACCESS_DENIED, FailureKind::NoPermission},
        {ERROR_SHARING_VIOLATION, FailureKind::ReadOnlyFile},
        {ERROR_LOCK_VIOLATION, FailureKind::ReadOnlyFile},
        {ERROR_FILE_NOT_FOUND, FailureKind::Gone},
        {ERROR_PATH_NOT_FOUND, FailureKind::Gone},
        {ERROR_NOT_READY, FailureKind::VolumeGone},
        {ERROR_DEV_NOT_EXIST, FailureKind::VolumeGone},
        {ERROR_BAD_NETPATH, FailureKind::VolumeGone},
        {ERROR_NETNAME_DELETED, FailureKind::VolumeGone},
        {ERROR_NOT_SUPPORTED, FailureKind::Other},
        {ERROR_INVALID_NAME, FailureKind::Other},
        {ERROR_NO_UNICODE_TRANSLATION, FailureKind::Other},
        {ERROR_GEN_FAILURE, FailureKind::Other},
    };
    for (const Case& c : cases) {
        // Names the row by its numeric code, since all rows fail at the same line.
        SCOPED_TRACE(c.code);
        EXPECT_EQ(KindOf(win32::MakeError(c.code, "CreateFileW", "C:\\a")), c.kind);
    }
}

// ERROR_FILE_NOT_FOUND alone gives Gone, as in the table above, so getting NoJournal here proves
// that the error's own kind is looked at before its code.
TEST(WindowsErrors, NoJournalOutranksTheCode) {
    Error error = win32::MakeError(ERROR_FILE_NOT_FOUND, "CreateFileW", "C:\\a");
    error.kind = Error::Kind::NoJournal;
    EXPECT_EQ(KindOf(error), FailureKind::NoJournal);
}

TEST(WindowsErrors, TheSystemsTextIsUtf8AndCarriesNoLineBreak) {
    // Each \xc3\xa9 is one é; the escapes end properly because neither "s" nor "." is a hex digit.
    const Error error = win32::MakeError(ERROR_FILE_NOT_FOUND, "CreateFileW", "C:\\r\xc3\xa9sum\xc3\xa9.txt");
    EXPECT_EQ(error.path, "C:\\r\xc3\xa9sum\xc3\xa9.txt");
    // Must stop the test when empty, because back() below needs at least one byte.
    ASSERT_FALSE(error.text.empty());
    EXPECT_TRUE(win32::Utf8ToWide(error.text).has_value()) << error.text;
    EXPECT_NE(error.text.back(), '\n');
}

}  // namespace
}  // namespace quorvent::platform
