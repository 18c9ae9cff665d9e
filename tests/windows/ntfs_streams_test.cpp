// The backend's streams on a real NTFS volume: an image mounted by ntfs-3g
// with Windows stream names and mapped as a drive, so "N:\file:name" is the
// volume's own named stream. What each test leaves is read back from the
// unmounted image by the runner (platform_test.sh). Wine cannot list
// streams (its BackupRead is a stub), so the listing is checked to fail as
// an error there and the tests name the streams they made.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/failure.h"
#include "platform/journal.h"
#include "platform/streams.h"
#include "platform/win32/text_win.h"
#include "win_test_support.h"

namespace quorvent {
namespace {

using platform::ErrorOr;
using platform::FailureKind;
using platform::KindOf;
using platform::Status;

// A fresh file on the NTFS drive with main bytes, or skips the test when the
// runner mapped no drive.
#define NTFS_FILE(var, name, main)                                              \
    const std::string ntfsRoot = wintest::NtfsRoot();                           \
    if (ntfsRoot.empty()) GTEST_SKIP() << "no NTFS drive (QUORVENT_TEST_NTFS)"; \
    const std::string var = ntfsRoot + (name);                                  \
    (void)DeleteFileW(platform::win32::Utf8ToWide(var)->c_str());               \
    ASSERT_TRUE(platform::WriteStream(var, "", main).ok())

std::string ReadOrWhy(const std::string& file, const std::string& stream) {
    const ErrorOr<std::string> read = platform::ReadStream(file, stream);
    return read ? *read : "<" + read.error().call + ": " + read.error().text + ">";
}

TEST(NtfsStreams, StreamsAreWrittenGrownShrunkAndEmptiedUnderTheirOwnNames) {
    NTFS_FILE(file, "rw.txt", "main bytes");
    struct Case {
        const char* stream;
        const char* imageName;  // as ntfscat takes it
    };
    const Case cases[] = {
        {"", ""},
        {":notes", ":notes"},
        {":r\xc3\xa9sum\xc3\xa9", ":r\xc3\xa9sum\xc3\xa9"},
        {":\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4", ":\xed\x95\x9c\xea\xb5\xad\xec\x96\xb4"},
    };
    const std::string big(300000, 'g');  // past one block of the journal
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stream);
        // Created (a new stream), grown, shrunk, emptied, written again: the
        // in-place rewrites go through the journal.
        for (const std::string& bytes : {std::string("first"), big + "tail", std::string("short"), std::string(),
                                         std::string("last of ") + c.stream}) {
            const Status written = platform::WriteStream(file, c.stream, bytes);
            ASSERT_TRUE(written.ok()) << written.error().call << ": " << written.error().text;
            EXPECT_EQ(ReadOrWhy(file, c.stream), bytes);
        }
        EXPECT_TRUE(platform::StreamExists(file, c.stream));
        wintest::ExpectOnImage("/rw.txt", c.imageName, std::string("last of ") + c.stream);
    }
    // Code page 932's best fit of "résumé" is "resume": no such stream.
    EXPECT_FALSE(platform::StreamExists(file, ":resume"));
    wintest::ExpectOnImage("/rw.txt", ":resume", "", true);
}

TEST(NtfsStreams, ANamedStreamIsCreatedAndDeletedAloneNeverTheFile) {
    NTFS_FILE(file, "del.txt", "kept");
    ASSERT_TRUE(platform::WriteStream(file, ":memo", "memo").ok());
    ASSERT_TRUE(platform::WriteStream(file, ":other", "other").ok());
    EXPECT_TRUE(platform::StreamExists(file, ":memo"));
    ASSERT_TRUE(platform::DeleteNamedStream(file, ":memo").ok());
    EXPECT_FALSE(platform::StreamExists(file, ":memo"));
    const Status again = platform::DeleteNamedStream(file, ":memo");
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(KindOf(again.error()), FailureKind::Gone);
    EXPECT_FALSE(platform::DeleteNamedStream(file, "").ok());
    EXPECT_EQ(ReadOrWhy(file, ""), "kept");
    EXPECT_EQ(ReadOrWhy(file, ":other"), "other");
    wintest::ExpectOnImage("/del.txt", "", "kept");
    wintest::ExpectOnImage("/del.txt", ":memo", "", true);
    wintest::ExpectOnImage("/del.txt", ":other", "other");
}

TEST(NtfsStreams, AListingThatCannotBeMadeIsAnErrorNotAnEmptyList) {
    NTFS_FILE(file, "list.txt", "main");
    ASSERT_TRUE(platform::WriteStream(file, ":a", "a").ok());
    const ErrorOr<std::vector<core::StreamEntry>> listed = platform::ListNamedStreams(file);
    if (wintest::UnderWine()) {
        // Wine's BackupRead is a stub: the file has a stream, and the
        // listing must not pass for a file without one.
        ASSERT_FALSE(listed.ok()) << "Wine listed " << listed->size() << " streams";
        EXPECT_EQ(listed.error().call, "BackupRead");
        EXPECT_EQ(listed.error().path, file);
        std::printf("Wine cannot list streams: %s (%d)\n", listed.error().text.c_str(), listed.error().code);
    } else {
        ASSERT_TRUE(listed.ok()) << listed.error().text;
        ASSERT_EQ(listed->size(), 1u);
        EXPECT_EQ((*listed)[0].name, ":a");
    }
}

// The handle of another program, held with no sharing while the test runs.
class HeldOpen {
public:
    explicit HeldOpen(const std::string& file) {
        wchar_t self[MAX_PATH];
        const DWORD length = GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring helper(self, length);
        helper = helper.substr(0, helper.find_last_of(L'\\') + 1) + L"hold_open.exe";
        const std::wstring event = L"quorvent-hold-open-" + std::to_wstring(GetCurrentProcessId());
        held_ = CreateEventW(nullptr, TRUE, FALSE, event.c_str());
        std::wstring command = L"\"" + helper + L"\" \"" + *platform::win32::Utf8ToWide(file) + L"\" " + event;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (held_ == nullptr || !CreateProcessW(helper.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                                nullptr, &startup, &process_)) {
            return;
        }
        const HANDLE either[] = {held_, process_.hProcess};
        ready_ = WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0;
    }
    ~HeldOpen() {
        if (process_.hProcess != nullptr) {
            (void)TerminateProcess(process_.hProcess, 0);
            (void)WaitForSingleObject(process_.hProcess, 30000);
            CloseHandle(process_.hProcess);
            CloseHandle(process_.hThread);
        }
        if (held_ != nullptr) CloseHandle(held_);
    }
    HeldOpen(const HeldOpen&) = delete;
    HeldOpen& operator=(const HeldOpen&) = delete;
    bool ready() const { return ready_; }

private:
    HANDLE held_ = nullptr;
    PROCESS_INFORMATION process_{};
    bool ready_ = false;
};

TEST(NtfsStreams, AnotherProgramHoldingTheFileMakesEveryCallFailAndChangesNothing) {
    NTFS_FILE(file, "held.txt", "before");
    ASSERT_TRUE(platform::WriteStream(file, ":n", "stream before").ok());
    {
        const HeldOpen other(file);
        ASSERT_TRUE(other.ready()) << "hold_open.exe did not open the file";
        const Status written = platform::WriteStream(file, "", "after");
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().code, ERROR_SHARING_VIOLATION);
        EXPECT_EQ(KindOf(written.error()), FailureKind::ReadOnlyFile);
        const ErrorOr<std::string> read = platform::ReadStream(file, "");
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().code, ERROR_SHARING_VIOLATION);
        const ErrorOr<std::vector<core::StreamEntry>> listed = platform::ListNamedStreams(file);
        EXPECT_FALSE(listed.ok());
    }
    EXPECT_EQ(ReadOrWhy(file, ""), "before");
    wintest::ExpectOnImage("/held.txt", "", "before");
    wintest::ExpectOnImage("/held.txt", ":n", "stream before");
}

// --- a save killed part-way (run in steps by platform_test.sh) ---------------

constexpr std::size_t kBigSize = std::size_t{64} << 20;
constexpr std::size_t kPiece = std::size_t{1} << 20;

std::string BigFile() { return wintest::NtfsRoot() + "big.txt"; }

// New bytes made as they are written; on the pass that writes them it says
// so in a marker file once a quarter is out, then stops for good, so the
// runner's kill -9 lands inside the overwrite.
class StallingSource final : public core::ByteSource {
public:
    void rewind() override {
        given_ = 0;
        ++pass_;
    }
    std::string_view next() override {
        if (given_ >= kBigSize) return {};
        if (pass_ >= 2 && given_ >= kBigSize / 4) {
            const std::string marker = wintest::Setting(L"QUORVENT_TEST_EXPECT") + "saving";
            HANDLE made = CreateFileW(platform::win32::Utf8ToWide(marker)->c_str(), GENERIC_WRITE, 0, nullptr,
                                      CREATE_ALWAYS, 0, nullptr);
            if (made != INVALID_HANDLE_VALUE) CloseHandle(made);
            Sleep(INFINITE);
        }
        given_ += kPiece;
        return piece_;
    }
    std::optional<std::uint64_t> size() const override { return kBigSize; }

private:
    std::string piece_ = std::string(kPiece, 'n');
    std::size_t given_ = 0;
    int pass_ = 0;
};

TEST(NtfsKill, DISABLED_ABigSaveThatIsKilled) {
    ASSERT_FALSE(wintest::NtfsRoot().empty());
    (void)DeleteFileW(platform::win32::Utf8ToWide(BigFile())->c_str());
    ASSERT_TRUE(platform::WriteStream(BigFile(), "", std::string(kBigSize, 'o')).ok());
    StallingSource source;
    (void)platform::WriteStream(BigFile(), "", source);
    FAIL() << "the save ended; it should have stalled until killed";
}

// Another window while the save runs: the save's journal is locked, so its
// recovery leaves the stream alone, and the stream refuses a second writer.
TEST(NtfsKill, DISABLED_ASecondWindowMeetsTheRunningSave) {
    const std::vector<platform::Recovery> recovered = platform::RecoverInterruptedSaves(BigFile());
    EXPECT_TRUE(recovered.empty());
    const Status written = platform::WriteStream(BigFile(), "", "second writer");
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(KindOf(written.error()), FailureKind::ReadOnlyFile) << written.error().code;
}

TEST(NtfsKill, DISABLED_TheNextOpenRollsTheKilledSaveBack) {
    const std::vector<platform::Recovery> recovered = platform::RecoverInterruptedSaves(BigFile());
    ASSERT_EQ(recovered.size(), 1u);
    EXPECT_EQ(recovered[0].outcome, platform::Recovery::Outcome::RolledBack);
    EXPECT_EQ(recovered[0].stream, "");
    const ErrorOr<std::string> read = platform::ReadStream(BigFile(), "");
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read->size(), kBigSize);
    EXPECT_EQ(read->find_first_not_of('o'), std::string::npos);
    wintest::ExpectOnImage("/big.txt", "", *read);
}

}  // namespace
}  // namespace quorvent
