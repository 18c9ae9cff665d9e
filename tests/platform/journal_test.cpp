// Saving in place never tears a stream: a save stopped at any system call,
// killed in the middle of a large write, run out of space or failed by the
// disk leaves the old bytes or the new ones, on real volumes.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/byte_source.h"
#include "core/journal.h"
#include "journal_cases.h"
#include "platform/failure.h"
#include "platform/journal.h"
#include "platform/posix/syscalls_posix.h"
#include "platform/streams.h"
#include "support/immutable.h"
#include "volume_folder.h"

namespace quorvent::platform {
namespace {

using posix::RealSyscalls;
using posix::Syscalls;
using posix::SyscallsOverride;
using testbed::Volume;
using testhelp::SlurpFile;

using journalcases::B;
using journalcases::InPieces;
using journalcases::Pattern;
using journalcases::Shape;

// Differs from the 0 and 1 that the child bodies return, so a planned kill can be told from a save
// that went through or failed.
constexpr int kKilledCode = 77;

std::string Describe(const Status& status) {
    return status.ok() ? "ok" : status.error().call + " " + status.error().path + ": " + status.error().text;
}

// Points the user's state folder at a fresh folder for one test and puts
// the old value back afterwards.
class StateFolder {
public:
    explicit StateFolder(const std::string& home) {
        // The value is copied at once, since the pointer from getenv may no longer be good after
        // the setenv that follows.
        if (const char* old = std::getenv("XDG_STATE_HOME")) old_ = old;
        ::setenv("XDG_STATE_HOME", home.c_str(), 1);
        folder_ = home + "/quorvent";
    }
    ~StateFolder() {
        // An unset variable and an empty one are different states, so the optional remembers which
        // it was and the variable is removed again if it was not there.
        if (old_) {
            ::setenv("XDG_STATE_HOME", old_->c_str(), 1);
        } else {
            ::unsetenv("XDG_STATE_HOME");
        }
    }
    // A copy would put the old value back a second time, perhaps in the middle of another test.
    StateFolder(const StateFolder&) = delete;
    StateFolder& operator=(const StateFolder&) = delete;

    const std::string& folder() const { return folder_; }

    // Every file in the folder, journals and unfinished ones alike.
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        DIR* dir = ::opendir(folder_.c_str());
        // A folder that does not exist counts as empty: the checks for no files left behind also
        // hold when no journal was ever begun.
        if (dir == nullptr) return names;
        while (const dirent* e = ::readdir(dir)) {
            if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
        }
        ::closedir(dir);
        return names;
    }

private:
    std::optional<std::string> old_;
    std::string folder_;
};

// The child's table: every call counts, and the kill-th one ends the
// process before it is made. Writes move one block per call, as a kernel
// may, so that a stop can fall between any two blocks.
// A save's copy may run on two threads.
std::atomic<int> g_calls{0};
int g_killAt = 0;

// The count goes up before the comparison, so n = 1 ends the process before its first call and n =
// 5 after four calls were made. _exit runs no destructors or exit handlers, so nothing in the
// process can tidy up after the save, as in a real kill.
void Tick() {
    if (++g_calls == g_killAt) ::_exit(kKilledCode);
}

// Only declared: the specialisation below takes the type of a table entry apart into its result
// and arguments, and an entry that is not a plain function pointer does not compile.
template <class F>
struct Counted;
template <class R, class... A>
struct Counted<R (*)(A...)> {
    // The entry to forward to is a template argument and not a stored value, so each entry gets a
    // function of its own. The table holds plain function pointers, which could not carry a
    // captured state.
    template <R (*Syscalls::*M)(A...)>
    static R Call(A... args) {
        Tick();
        return (RealSyscalls().*M)(args...);
    }
};
// The signature is read from the table's own field, so nothing is spelled out twice. For open, the
// entry becomes a function that ticks and then makes the real open with the same arguments.
#define QUORVENT_COUNT(table, name) (table).name = &Counted<decltype(Syscalls::name)>::Call<&Syscalls::name>

// Returns a short count for anything longer than a block, and the caller has to go on from there.
// A request for 2 * B + 3 bytes takes three calls, of B, B and 3 bytes, and each of them is a
// place to stop.
ssize_t PwriteOneBlock(int fd, const void* buffer, std::size_t count, off_t offset) {
    Tick();
    return RealSyscalls().pwrite(fd, buffer, std::min(count, B), offset);
}

// Changes the table of the process it runs in, so it belongs in the child: the parent's recovery
// and checks keep the real calls. An entry that is not replaced here is neither counted nor a
// place to stop.
void InstallKillAt(int n) {
    Syscalls& s = posix::ActiveSyscalls();
    QUORVENT_COUNT(s, open);
    QUORVENT_COUNT(s, read);
    QUORVENT_COUNT(s, ftruncate);
    QUORVENT_COUNT(s, fsync);
    QUORVENT_COUNT(s, close);
    QUORVENT_COUNT(s, stat);
    QUORVENT_COUNT(s, getxattr);
    QUORVENT_COUNT(s, setxattr);
    QUORVENT_COUNT(s, listxattr);
    QUORVENT_COUNT(s, removexattr);
    QUORVENT_COUNT(s, unlink);
    QUORVENT_COUNT(s, pread);
    QUORVENT_COUNT(s, fstat);
    QUORVENT_COUNT(s, fallocate);
    QUORVENT_COUNT(s, rename);
    QUORVENT_COUNT(s, mkdir);
    s.pwrite = PwriteOneBlock;
    g_calls = 0;
    g_killAt = n;
}

// Runs body in a child process; the child's exit code, or -signal.
template <class Body>
int InChild(Body body) {
    // The child gets a copy of the stdio buffers. Emptying them first keeps output that is still
    // waiting from being printed by both processes.
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // The child must end here and not return, or it would run the rest of the tests as a second
    // copy of the program.
    if (pid == 0) ::_exit(body());
    int status = 0;
    EXPECT_EQ(::waitpid(pid, &status, 0), pid);
    // Exit codes run from 0 to 255, so a negative result can only be a signal: a child ended by
    // SIGKILL gives -9.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
}

struct SaveCase {
    const char* what;
    Volume volume;
    const char* stream;
    Shape shape;
};

void PrintTo(const SaveCase& c, std::ostream* os) { *os << c.what; }

class KillAtEveryCall : public testing::TestWithParam<SaveCase> {};

// The same walk as over the volume in memory, but here the save dies as a process. The parent then
// plays the next open, with the real calls.
TEST_P(KillAtEveryCall, LeavesTheOldOrTheNewBytesAfterTheNextOpen) {
    const SaveCase& c = GetParam();
    std::string folder;
    QUORVENT_NEED_VOLUME(folder, c.volume);
    std::string home;
    QUORVENT_NEED_VOLUME(home, Volume::Ext4);
    // Set before the fork, so the child writes its journals where the parent's recovery will look
    // for them. The folder is on ext4 whichever volume holds the document.
    const StateFolder state(home);
    const std::string stream = c.stream;
    const std::string oldBytes = Pattern(c.shape.oldSize, 'a');
    const std::string newBytes = Pattern(c.shape.newSize, 'K');

    int rolledBack = 0;
    bool finished = false;
    for (int n = 1; n < 400 && !finished; ++n) {
        SCOPED_TRACE("killed at call " + std::to_string(n));
        // Each round has a file of its own, so nothing that a kill left in one round can colour
        // the next.
        const std::string file = folder + "/doc" + std::to_string(n) + ".txt";
        ASSERT_TRUE(testhelp::PutFile(file, stream.empty() ? oldBytes : "main"));
        if (!stream.empty()) {
            // The old bytes of a named stream are stored by an ordinary save in the parent, whose
            // calls are not counted and cannot be killed.
            ASSERT_TRUE(WriteStream(file, stream, oldBytes).ok());
        }

        const int code = InChild([&] {
            InstallKillAt(n);
            // A shape without pieces goes through the overload that takes the whole text, the
            // others through the one that takes a source, so both ways in are covered.
            if (c.shape.piece == 0) return WriteStream(file, stream, newBytes).ok() ? 0 : 1;
            InPieces pieces(newBytes, c.shape.piece);
            return WriteStream(file, stream, pieces).ok() ? 0 : 1;
        });
        // A code of 1 means that the save failed by itself, and a negative one that a signal ended
        // the child. Neither is a kill by the table, so the round would prove nothing.
        ASSERT_TRUE(code == 0 || code == kKilledCode) << "child ended with " << code;
        finished = code == 0;

        for (const Recovery& r : RecoverInterruptedSaves(file)) {
            ASSERT_EQ(r.outcome, Recovery::Outcome::RolledBack) << r.journal;
            ++rolledBack;
        }
        auto now = ReadStream(file, stream);
        ASSERT_TRUE(now.ok()) << now.error().text;
        if (finished) {
            EXPECT_EQ(*now, newBytes);
        } else {
            EXPECT_TRUE(*now == oldBytes || *now == newBytes) << "size " << now->size();
        }
        if (!stream.empty()) {
            EXPECT_EQ(SlurpFile(file), "main");
        }
        EXPECT_EQ(state.files(), std::vector<std::string>{});
        std::filesystem::remove(file);
    }
    EXPECT_TRUE(finished);
    // Main streams are overwritten in place under a journal on every volume here, named streams
    // only on NtfsWindows. On the other two volumes a named stream is expected to change as a
    // whole, so no kill may leave anything to roll back.
    const bool journaled = c.volume == Volume::NtfsWindows || stream.empty();
    if (journaled) {
        EXPECT_GT(rolledBack, 0) << "no kill fell inside the overwrite";
    } else {
        EXPECT_EQ(rolledBack, 0);
    }
}

// The two attribute rows have small sizes of their own in place of multiples of B, as a value has
// to fit the room the file system gives to attributes. One grows from 900 to 1500 bytes, the other
// shrinks from 3000 to 200.
INSTANTIATE_TEST_SUITE_P(
    Bed, KillAtEveryCall,
    testing::Values(SaveCase{"ext4_main_growing", Volume::Ext4, "", journalcases::kGrowing},
                    SaveCase{"ext4_main_shrinking", Volume::Ext4, "", journalcases::kShrinking},
                    SaveCase{"ext4_main_in_pieces", Volume::Ext4, "", journalcases::kGrowingInPieces},
                    SaveCase{"ntfs_windows_stream_in_pieces", Volume::NtfsWindows, ":notes",
                             journalcases::kShrinkingInPieces},
                    SaveCase{"ntfs_windows_main", Volume::NtfsWindows, "", journalcases::kGrowing},
                    SaveCase{"ntfs_windows_stream", Volume::NtfsWindows, ":notes", journalcases::kShrinking},
                    SaveCase{"ext4_attribute", Volume::Ext4, ":notes", {900, 1500}},
                    SaveCase{"ntfs_xattr_attribute", Volume::NtfsXattr, ":notes", {3000, 200}}),
    [](const testing::TestParamInfo<SaveCase>& info) { return std::string(info.param.what); });

// ---- faults the disk reports part-way --------------------------------------

ino_t g_target = 0;    // the inode the faults below strike; the journal's writes go through
off_t g_failFrom = 0;  // the offset from which writes to the target fail
// The errno of a failing write, or 0 for a write that reports no error but takes no bytes. The
// sync and the cut have their code fixed and do not read it.
int g_failCode = 0;
// How many more times a fault may strike; at 0 the counted faults pass everything on. Tests set it
// to 1, so that the rollback, which uses the same table, is not struck again.
int g_remaining = 0;

// A descriptor carries no path, so the file is known by its inode. Only the number is compared,
// which is enough while the journal and the document lie on the same volume. A failed fstat counts
// as not the target.
bool IsTarget(int fd) {
    struct stat info {};
    return ::fstat(fd, &info) == 0 && info.st_ino == g_target;
}

ssize_t PwriteFailsFrom(int fd, const void* buffer, std::size_t count, off_t offset) {
    if (g_remaining > 0 && IsTarget(fd)) {
        // For a fault from 3 * B + 17, a write of a block at 3 * B is shortened to 17 bytes, and
        // the next one, which starts at the fault's offset, fails. The bytes before that point do
        // reach the file, so there is something to roll back.
        if (offset >= g_failFrom) {
            --g_remaining;
            errno = g_failCode;
            return g_failCode == 0 ? 0 : -1;
        }
        // Here offset is below g_failFrom, so the difference is positive and the cast cannot wrap.
        count = std::min<std::size_t>(count, static_cast<std::size_t>(g_failFrom - offset));
    }
    return RealSyscalls().pwrite(fd, buffer, count, offset);
}
// Syncs of the journal pass, since its descriptor is not the target. Only the sync that would
// confirm the new bytes fails, and the one after it can succeed.
int FsyncFailsOnce(int fd) {
    if (g_remaining > 0 && IsTarget(fd)) {
        --g_remaining;
        errno = EIO;
        return -1;
    }
    return RealSyscalls().fsync(fd);
}
int FtruncateFailsOnce(int fd, off_t length) {
    if (g_remaining > 0 && IsTarget(fd)) {
        --g_remaining;
        errno = EIO;
        return -1;
    }
    return RealSyscalls().ftruncate(fd, length);
}
// Looks at neither the target nor the count: each call fails for as long as this entry is in the
// table.
int FallocateNoSpace(int, int, off_t, off_t) {
    errno = ENOSPC;
    return -1;
}

class JournalOnExt4 : public testing::Test {
protected:
    void SetUp() override {
        QUORVENT_NEED_VOLUME(folder_, Volume::Ext4);
        // The journals go on the same volume as the document, which lets IsTarget tell them apart
        // by inode number alone. The optional is needed because the folder is not known before
        // this point.
        state_.emplace(folder_ + "/state");
        g_remaining = 0;
    }
    // A fault that was set but never struck must not reach the next test, as the counter is shared
    // by the whole program.
    void TearDown() override { g_remaining = 0; }

    std::string folder_;
    std::optional<StateFolder> state_;
};

// Replaces one entry and leaves the rest real. Writes, cuts and syncs also need g_target and
// g_remaining set, or the replaced entry just passes the call on.
void InstallFault(journalcases::Step step, Syscalls& s) {
    switch (step) {
    case journalcases::Step::Write:
        s.pwrite = PwriteFailsFrom;
        break;
    case journalcases::Step::Cut:
        s.ftruncate = FtruncateFailsOnce;
        break;
    case journalcases::Step::Sync:
        s.fsync = FsyncFailsOnce;
        break;
    case journalcases::Step::Reserve:
        s.fallocate = FallocateNoSpace;
        break;
    }
}

TEST_F(JournalOnExt4, AFailurePartWayPutsTheOldBytesBack) {
    const std::string& oldBytes = journalcases::kPartWayOld;
    for (const journalcases::PartWayFault& fault : journalcases::kPartWayFaults) {
        SCOPED_TRACE(fault.what);
        const std::string& newBytes = fault.shorter ? journalcases::kPartWayShorter : journalcases::kPartWayLonger;
        const std::string file = folder_ + "/doc.txt";
        ASSERT_TRUE(testhelp::PutFile(file, oldBytes));
        ASSERT_TRUE(WriteStream(file, ":other", "unrelated").ok());
        // Read again for each row, once the file is in place, because the faults recognise the
        // document by this number.
        g_target = testhelp::StatOf(file).st_ino;
        Status status;
        {
            // The override ends with this block, before the checks, so these and the second save
            // below run on the real calls. That is why the status is declared outside.
            SyscallsOverride faulty;
            InstallFault(fault.step, posix::ActiveSyscalls());
            g_failFrom = static_cast<off_t>(fault.from);
            g_failCode = fault.code;
            // Set after the preparations, so that the single strike falls in the save under test.
            g_remaining = 1;
            status = WriteStream(file, "", newBytes);
        }
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().call, fault.call);
        EXPECT_EQ(status.error().code, fault.code == 0 ? EIO : fault.code);
        EXPECT_EQ(status.error().kind, Error::Kind::Call);
        EXPECT_EQ(SlurpFile(file), oldBytes);
        // The old bytes must be written back into the same file. A rollback that put a new file in
        // its place would change the inode and lose the other stream, which the next check looks
        // at.
        EXPECT_EQ(testhelp::StatOf(file).st_ino, g_target);
        EXPECT_EQ(*ReadStream(file, ":other"), "unrelated");
        EXPECT_EQ(state_->files(), std::vector<std::string>{});
        EXPECT_TRUE(WriteStream(file, "", newBytes).ok());  // the same save goes through once the fault is gone
        EXPECT_EQ(SlurpFile(file), newBytes);
    }
}

// Bytes made as they are written can fail in the making, or come out other
// than in the pass that fingerprinted them for the journal.
TEST_F(JournalOnExt4, ASourceThatFailsPartWayPutsTheOldBytesBack) {
    const std::string oldBytes = Pattern(5 * B + 300, 'o');
    const std::string newBytes = Pattern(8 * B + 5, 'N');
    const std::string file = folder_ + "/doc.txt";
    // With pieces of 1000 bytes, the piece that holds byte 3 * B + 1000 starts beyond 3 * B, so at
    // least three blocks of new text were handed out before the throw. For offset 0 none was.
    for (const std::size_t at : {std::size_t{0}, 3 * B + 1000, newBytes.size() - 1}) {
        SCOPED_TRACE("throws at " + std::to_string(at));
        ASSERT_TRUE(testhelp::PutFile(file, oldBytes));
        InPieces pieces(newBytes, 1000);
        pieces.throwInPass = 2;  // the write, after the fingerprinting pass
        pieces.throwAt = at;
        EXPECT_THROW((void)WriteStream(file, "", pieces), std::runtime_error);
        EXPECT_EQ(SlurpFile(file), oldBytes);
        EXPECT_EQ(state_->files(), std::vector<std::string>{});
    }
    ASSERT_TRUE(testhelp::PutFile(file, oldBytes));
    InPieces changing(newBytes, 3 * B);
    // The first pass gives the true bytes and the second changed ones. The save must compare what
    // it wrote with the fingerprint it recorded, or it would report success for bytes that its
    // journal does not describe.
    changing.changeFromPass = 2;
    const Status status = WriteStream(file, "", changing);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().call, "write");
    EXPECT_EQ(SlurpFile(file), oldBytes);
    EXPECT_EQ(state_->files(), std::vector<std::string>{});

    InPieces pieces(newBytes, 1000);  // and when all goes well
    ASSERT_TRUE(WriteStream(file, "", pieces).ok());
    EXPECT_EQ(SlurpFile(file), newBytes);
}

ssize_t PwriteJournalNoSpace(int fd, const void* buffer, std::size_t count, off_t offset) {
    // The reverse of the faults above: the document's writes pass and those to any other file
    // fail, every time. It needs g_target but not g_remaining.
    if (!IsTarget(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return RealSyscalls().pwrite(fd, buffer, count, offset);
}

TEST_F(JournalOnExt4, NoJournalNoOverwrite) {
    const std::string file = folder_ + "/doc.txt";
    const std::string oldBytes = "the old text\r\n";
    ASSERT_TRUE(testhelp::PutFile(file, oldBytes));
    g_target = testhelp::StatOf(file).st_ino;
    const struct stat before = testhelp::StatOf(file);
    // The modification time is compared too: a save that overwrote the file and then rolled it
    // back would leave the same bytes, but not the same time.
    const auto untouched = [&] {
        EXPECT_EQ(SlurpFile(file), oldBytes);
        EXPECT_EQ(testhelp::StatOf(file).st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    };

    {  // the state folder is full
        SyscallsOverride faulty;
        faulty->pwrite = PwriteJournalNoSpace;
        const Status status = WriteStream(file, "", "the new text");
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(KindOf(status.error()), FailureKind::NoJournal);
        EXPECT_EQ(status.error().code, ENOSPC);
        untouched();
        EXPECT_EQ(state_->files(), std::vector<std::string>{}) << "the unfinished journal goes";
    }
    {  // the state folder cannot be made: a file is in the way
        ASSERT_TRUE(testhelp::PutFile(folder_ + "/blocked", ""));
        // Hides the fixture's state folder for this block and then brings it back. A plain file
        // stands where a folder is needed, hence ENOTDIR.
        const StateFolder blocked(folder_ + "/blocked");
        const Status status = WriteStream(file, "", "the new text");
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind, Error::Kind::NoJournal);
        EXPECT_EQ(status.error().code, ENOTDIR);
        untouched();
    }
    std::string readOnly;
    QUORVENT_NEED_VOLUME(readOnly, Volume::NtfsReadOnly);
    {  // the state folder is on a read-only volume
        const StateFolder unwritable(readOnly + "/state");
        const Status status = WriteStream(file, "", "the new text");
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind, Error::Kind::NoJournal);
        EXPECT_EQ(status.error().code, EROFS);
        untouched();
    }
}

TEST_F(JournalOnExt4, EveryFailureIsSortedIntoAKindTheUserCanActOn) {
    const std::string file = folder_ + "/doc.txt";
    ASSERT_TRUE(testhelp::PutFile(file, "text"));
    // Linux takes at most 64 KiB as the value of one extended attribute, and 70 KiB is more than
    // that, however much room the file has left.
    EXPECT_EQ(KindOf(WriteStream(file, ":big", std::string(70 * 1024, 'v')).error()), FailureKind::ValueTooLarge);
    Status full;  // ext4 holds about 4 KiB of attributes per file
    // Each value is small enough by itself, but together they come to 8 KiB, so one of the eight
    // must be refused. The loop stops there and leaves that failure in full.
    for (int i = 0; i < 8 && full.ok(); ++i) full = WriteStream(file, ":v" + std::to_string(i), std::string(1024, 'v'));
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(KindOf(full.error()), FailureKind::ValueTooLarge);
    // The folder is missing and not only the file, so the save cannot make the file afresh.
    EXPECT_EQ(KindOf(WriteStream(folder_ + "/gone/doc.txt", "", "x").error()), FailureKind::Gone);
    {
        testbed::Immutable locked(file);
        ASSERT_TRUE(locked.ok());
        EXPECT_EQ(KindOf(WriteStream(file, "", "new").error()), FailureKind::ReadOnlyFile);
    }
    std::string readOnly;
    QUORVENT_NEED_VOLUME(readOnly, Volume::NtfsReadOnly);
    EXPECT_EQ(KindOf(WriteStream(readOnly + "/ro.txt", "", "new").error()), FailureKind::ReadOnlyVolume);
}

// ---- what the next open finds ------------------------------------------------

int FtruncateKills(int, off_t) { ::_exit(kKilledCode); }
// Dies in place of removing the journal, at which point the document is complete.
int UnlinkKills(const char*) { ::_exit(kKilledCode); }

// The child writes the new bytes whole and dies at the cut, leaving the file
// grown and its journal behind.
void TearBySave(const std::string& file, const std::string& newBytes) {
    const int code = InChild([&] {
        // The fork gave the child its own copy of the table, so the parent's entry stays real and
        // needs no restoring.
        posix::ActiveSyscalls().ftruncate = FtruncateKills;
        return WriteStream(file, "", newBytes).ok() ? 0 : 1;
    });
    ASSERT_EQ(code, kKilledCode);
}

TEST_F(JournalOnExt4, TheNextOpenRollsBackOnlyWhatTheSaveItselfLeft) {
    const std::string oldBytes = Pattern(3 * B + 11, 'o');
    // After the child dies, the file holds 2 * B new bytes followed by the last B + 11 old ones.
    const std::string newBytes = Pattern(2 * B, 'N');  // shorter: the cut is what is missing
    const std::string file = folder_ + "/doc.txt";

    // Torn, then opened under another name it was moved to: found by identity.
    ASSERT_TRUE(testhelp::PutFile(file, oldBytes));
    TearBySave(file, newBytes);
    ASSERT_NE(SlurpFile(file), oldBytes);
    const std::string moved = folder_ + "/moved.txt";
    // A rename keeps the inode, so the journal still belongs to this file although the path it was
    // saved under is gone.
    ASSERT_EQ(::rename(file.c_str(), moved.c_str()), 0);
    std::vector<Recovery> reports = RecoverInterruptedSaves(moved);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].outcome, Recovery::Outcome::RolledBack);
    EXPECT_EQ(reports[0].stream, "");
    EXPECT_EQ(SlurpFile(moved), oldBytes);
    EXPECT_EQ(state_->files(), std::vector<std::string>{});
    // The rollback was finished by the first call and its journal is gone, so a second one has
    // nothing to report.
    EXPECT_TRUE(RecoverInterruptedSaves(moved).empty());

    // Complete but for the commit: the journal just goes.
    const int complete = InChild([&] {
        posix::ActiveSyscalls().unlink = UnlinkKills;
        return WriteStream(moved, "", newBytes).ok() ? 0 : 1;
    });
    ASSERT_EQ(complete, kKilledCode);
    ASSERT_EQ(state_->files().size(), 1u);
    // The stream already holds the whole new text, so the journal is removed without a report:
    // there is nothing the user would need to be told.
    EXPECT_TRUE(RecoverInterruptedSaves(moved).empty());
    EXPECT_EQ(SlurpFile(moved), newBytes);
    EXPECT_EQ(state_->files(), std::vector<std::string>{});

    // Torn, then written by another program: nothing rolled back, the
    // journal kept with the old bytes, and where it is said.
    ASSERT_TRUE(testhelp::PutFile(file, oldBytes));
    TearBySave(file, newBytes);
    {
        // Opened for update and not for writing afresh, so the file keeps its inode and length and
        // only its first 15 bytes change. The recovery must see from the contents that another
        // program was here.
        std::FILE* other = std::fopen(file.c_str(), "r+b");
        ASSERT_NE(other, nullptr);
        std::fputs("another program", other);
        std::fclose(other);
    }
    const std::string theirs = SlurpFile(file);
    for (int open = 0; open < 2; ++open) {  // the same on every open until the user acts
        reports = RecoverInterruptedSaves(file);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].outcome, Recovery::Outcome::Kept);
        EXPECT_EQ(SlurpFile(file), theirs);
        const std::string journal = SlurpFile(reports[0].journal);
        // The old bytes follow the header unchanged, so the reported file is enough to get the old
        // text back.
        const std::size_t header = *core::JournalHeaderSize(journal);
        EXPECT_EQ(journal.substr(header), oldBytes);
    }
    // A kept journal stays until it is removed by hand. Left here, it could be reported again in
    // the next part, where exactly one report is expected.
    ASSERT_EQ(::unlink(reports[0].journal.c_str()), 0);

    // Torn, then replaced by a new file of the same name.
    ASSERT_TRUE(testhelp::PutFile(file, oldBytes));
    TearBySave(file, newBytes);
    // The file system may give the freed inode number to the file made next, so the number alone
    // does not show that this is another file.
    ASSERT_EQ(::unlink(file.c_str()), 0);
    ASSERT_TRUE(testhelp::PutFile(file, "a new file"));
    reports = RecoverInterruptedSaves(file);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].outcome, Recovery::Outcome::Kept);
    EXPECT_EQ(SlurpFile(file), "a new file");
}

// A journal the program did not make itself (another user's, or a link to
// one elsewhere) is never read nor played back; the user hears of it.
TEST_F(JournalOnExt4, APlantedJournalIsNeitherReadNorPlayedBack) {
    const std::string oldBytes = Pattern(3 * B + 11, 'o');
    const std::string newBytes = Pattern(2 * B, 'N');
    const std::string file = folder_ + "/doc.txt";
    const std::string aside = folder_ + "/aside.journal";
    for (const bool link : {false, true}) {
        SCOPED_TRACE(link ? "a link" : "another user's");
        ASSERT_TRUE(testhelp::PutFile(file, oldBytes));
        TearBySave(file, newBytes);
        const std::string torn = SlurpFile(file);
        ASSERT_NE(torn, oldBytes);
        ASSERT_EQ(state_->files().size(), 1u);
        const std::string journal = state_->folder() + "/" + state_->files()[0];
        if (link) {
            ASSERT_EQ(::rename(journal.c_str(), aside.c_str()), 0);
            ASSERT_EQ(::symlink(aside.c_str(), journal.c_str()), 0);
        } else {
            ASSERT_EQ(::chown(journal.c_str(), 4242, 4242), 0);
        }
        const std::vector<Recovery> reports = RecoverInterruptedSaves(file);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].outcome, Recovery::Outcome::Failed);
        EXPECT_EQ(reports[0].journal, journal);
        EXPECT_EQ(SlurpFile(file), torn);
        EXPECT_EQ(state_->files().size(), 1u);
        ASSERT_EQ(::unlink(journal.c_str()), 0);
        (void)::unlink(aside.c_str());
    }
}

// A journal is read no further than its header says it holds: one given an
// 8 GiB sparse tail is reported as damaged, not taken into memory, and the
// stream is left as the crash left it.
TEST_F(JournalOnExt4, AJournalLongerThanItsHeaderSaysIsNotRead) {
    const std::string oldBytes = Pattern(3 * B + 11, 'o');
    const std::string newBytes = Pattern(2 * B, 'N');
    const std::string file = folder_ + "/doc.txt";
    ASSERT_TRUE(testhelp::PutFile(file, oldBytes));
    TearBySave(file, newBytes);
    const std::string torn = SlurpFile(file);
    ASSERT_EQ(state_->files().size(), 1u);
    const std::string journal = state_->folder() + "/" + state_->files()[0];
    ASSERT_EQ(::truncate(journal.c_str(), off_t{8} << 30), 0);
    const std::vector<Recovery> reports = RecoverInterruptedSaves(file);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].outcome, Recovery::Outcome::Failed);
    EXPECT_EQ(reports[0].journal, journal);
    EXPECT_EQ(SlurpFile(file), torn);
    EXPECT_EQ(testhelp::StatOf(journal).st_size, off_t{8} << 30);
    ASSERT_EQ(::unlink(journal.c_str()), 0);
}

// A small volume of its own that a test unmounts and mounts again: an ext4
// through a loop device, which gets another device number each time (the
// loops it had stay attached until the end, so none is handed back), as a
// stick plugged in again does; or an NTFS image through ntfs-3g, whose FUSE
// device number the next mount may well get again.
class OwnVolume {
public:
    enum class Kind { Ext4, Ntfs };

    // A new filesystem, or a copy of the image from (its UUID and numbers too).
    OwnVolume(Kind kind, const std::string& image, const std::string& mnt, const std::string& from = {})
        : kind_(kind), image_(image), mnt_(mnt) {
        std::filesystem::create_directories(mnt_);
        if (!from.empty()) {
            made_ = Run("cp '" + from + "' '" + image_ + "'");
        } else if (kind == Kind::Ext4) {
            made_ = Run("mkfs.ext4 -q -F '" + image_ + "' 4M >/dev/null");
        } else {
            // mkntfs takes its serial from the clock: two images made in the
            // same second would share it, as copies do.
            made_ = Run("truncate -s 8M '" + image_ + "' && mkntfs -q -F -f '" + image_ + "' >/dev/null 2>&1 && " +
                        "ntfslabel --new-serial '" + image_ + "' >/dev/null");
        }
    }
    ~OwnVolume() {
        unmount();
        for (const std::string& loop : loops_) (void)Run("losetup -d " + loop);
        std::filesystem::remove(image_);
    }
    OwnVolume(const OwnVolume&) = delete;
    OwnVolume& operator=(const OwnVolume&) = delete;

    bool made() const { return made_; }
    const std::string& folder() const { return mnt_; }
    bool mount() {
        if (kind_ == Kind::Ntfs) {
            mounted_ = Run("ntfs-3g '" + image_ + "' '" + mnt_ + "'");
            return mounted_;
        }
        const std::string list = mnt_ + ".loop";
        if (!Run("losetup -f --show '" + image_ + "' > '" + list + "'")) return false;
        std::string loop = SlurpFile(list);
        std::filesystem::remove(list);
        if (!loop.empty() && loop.back() == '\n') loop.pop_back();
        loops_.push_back(loop);
        mounted_ = Run("mount " + loop + " '" + mnt_ + "'");
        return mounted_;
    }
    void unmount() {
        if (mounted_) mounted_ = !Run("umount '" + mnt_ + "'");
    }

private:
    static bool Run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

    Kind kind_;
    std::string image_;
    std::string mnt_;
    std::vector<std::string> loops_;
    bool made_ = false;
    bool mounted_ = false;
};

dev_t DeviceOf(const std::string& path) { return testhelp::StatOf(path).st_dev; }

// A journal belongs to its volume by the filesystem's UUID, which a remount
// keeps: found again (under another device number, where the system gives
// one) and rolled back; and never settled against another volume mounted at
// the same place whose file has the same number (there its bytes, the old
// ones, would have made it go).
TEST_F(JournalOnExt4, AJournalFollowsItsVolumeAcrossMountsAndNoOther) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    const std::string oldBytes = Pattern(3 * B + 11, 'o');
    const std::string newBytes = Pattern(2 * B, 'N');
    for (const OwnVolume::Kind kind : {OwnVolume::Kind::Ext4, OwnVolume::Kind::Ntfs}) {
        const bool ext4 = kind == OwnVolume::Kind::Ext4;
        SCOPED_TRACE(ext4 ? "ext4" : "ntfs-3g");
        const std::string place = folder_ + (ext4 ? "/stick" : "/ntfs-stick");
        OwnVolume stick(kind, place + ".img", place);
        OwnVolume other(kind, place + "-other.img", place);
        if (!stick.made() || !other.made()) {
            std::cout << "[          ] skipped: cannot make " << (ext4 ? "ext4" : "NTFS") << " images\n";
            continue;
        }

        ASSERT_TRUE(stick.mount());
        const std::string file = place + "/doc.txt";
        ASSERT_TRUE(testhelp::PutFile(file, oldBytes));
        const ino_t inode = testhelp::StatOf(file).st_ino;
        const dev_t first = DeviceOf(file);
        TearBySave(file, newBytes);
        const std::string torn = SlurpFile(file);
        ASSERT_NE(torn, oldBytes);
        stick.unmount();

        // Another volume in its place, its file at the same path and number,
        // holding the torn file's old bytes.
        ASSERT_TRUE(other.mount());
        ASSERT_TRUE(testhelp::PutFile(file, oldBytes));
        ASSERT_EQ(testhelp::StatOf(file).st_ino, inode);
        std::vector<Recovery> reports = RecoverInterruptedSaves(file);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].outcome, Recovery::Outcome::Kept);
        EXPECT_EQ(SlurpFile(file), oldBytes);
        EXPECT_EQ(state_->files().size(), 1u);
        other.unmount();

        ASSERT_TRUE(stick.mount());
        if (ext4) {
            ASSERT_NE(DeviceOf(file), first);
        }
        EXPECT_EQ(SlurpFile(file), torn);
        reports = RecoverInterruptedSaves(file);
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].outcome, Recovery::Outcome::RolledBack);
        EXPECT_EQ(SlurpFile(file), oldBytes);
        EXPECT_EQ(state_->files(), std::vector<std::string>{});
    }
}

// A copy of a volume (an image copied, a disk cloned) has its UUID and its
// files' numbers: mounted beside the original, its file is not taken for
// the original's, whose journal stays for the original's next open.
TEST_F(JournalOnExt4, ACopyOfTheVolumeMountedBesideItIsNotTakenForIt) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to mount";
    const std::string oldBytes = Pattern(3 * B + 11, 'o');
    const std::string newBytes = Pattern(2 * B, 'N');
    OwnVolume original(OwnVolume::Kind::Ext4, folder_ + "/original.img", folder_ + "/original");
    if (!original.made()) GTEST_SKIP() << "mkfs.ext4 is missing";
    ASSERT_TRUE(original.mount());
    const std::string file = original.folder() + "/doc.txt";
    ASSERT_TRUE(testhelp::PutFile(file, oldBytes));
    original.unmount();
    OwnVolume copy(OwnVolume::Kind::Ext4, folder_ + "/copy.img", folder_ + "/copy", folder_ + "/original.img");
    ASSERT_TRUE(copy.made());
    ASSERT_TRUE(original.mount());
    ASSERT_TRUE(copy.mount());
    const std::string twin = copy.folder() + "/doc.txt";
    ASSERT_EQ(testhelp::StatOf(twin).st_ino, testhelp::StatOf(file).st_ino);

    TearBySave(file, newBytes);
    const std::string torn = SlurpFile(file);
    ASSERT_NE(torn, oldBytes);
    EXPECT_TRUE(RecoverInterruptedSaves(twin).empty());
    EXPECT_EQ(SlurpFile(twin), oldBytes);
    EXPECT_EQ(state_->files().size(), 1u);

    const std::vector<Recovery> reports = RecoverInterruptedSaves(file);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].outcome, Recovery::Outcome::RolledBack);
    EXPECT_EQ(SlurpFile(file), oldBytes);
    copy.unmount();
}

// Stops its own process just before the cut and makes the real call once it is continued. The save
// stays alive and half done in between, with whatever it holds still held.
int FtruncatePauses(int fd, off_t length) {
    ::raise(SIGSTOP);
    return RealSyscalls().ftruncate(fd, length);
}

TEST_F(JournalOnExt4, ASaveStillRunningInAnotherWindowIsLeftAlone) {
    const std::string file = folder_ + "/doc.txt";
    const std::string oldBytes = Pattern(3 * B, 'o');
    const std::string newBytes = Pattern(2 * B, 'N');
    ASSERT_TRUE(testhelp::PutFile(file, oldBytes));
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    // Forked by hand, since InChild waits for the child to end and this one has to be looked at
    // while it is stopped.
    if (pid == 0) {
        posix::ActiveSyscalls().ftruncate = FtruncatePauses;
        ::_exit(WriteStream(file, "", newBytes).ok() ? 0 : 1);
    }
    int status = 0;
    // With WUNTRACED the wait also returns for a child that has stopped. A plain wait would never
    // end, as the child goes on only when this process tells it to.
    ASSERT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
    ASSERT_TRUE(WIFSTOPPED(status));
    const std::string midway = SlurpFile(file);
    EXPECT_NE(midway, oldBytes);

    // The stream differs from the old bytes and a journal lies beside it, as after a kill, but the
    // save is still alive. Rolling back now would put old bytes under a save that is about to
    // finish.
    EXPECT_TRUE(RecoverInterruptedSaves(file).empty());
    EXPECT_EQ(SlurpFile(file), midway);
    EXPECT_EQ(state_->files().size(), 1u);

    ::kill(pid, SIGCONT);
    // Waits for the real end this time, so that the file is read only after the child has made its
    // cut and removed its journal.
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(SlurpFile(file), newBytes);
    EXPECT_EQ(state_->files(), std::vector<std::string>{});
}

// ---- a real full volume --------------------------------------------------------

std::size_t FreeBytes(const std::string& folder) {
    struct statvfs info {};
    EXPECT_EQ(::statvfs(folder.c_str(), &info), 0);
    // f_bavail is the room open to ordinary users, counted in units of f_frsize: 100 units of 4096
    // bytes make 409600.
    return static_cast<std::size_t>(info.f_bavail) * info.f_frsize;
}

class FullVolume : public testing::TestWithParam<Volume> {};

TEST_P(FullVolume, ASaveThatNeedsMoreThanIsFreeLeavesTheStreamAsItWas) {
    std::string folder;
    QUORVENT_NEED_VOLUME(folder, GetParam());
    std::string home;
    QUORVENT_NEED_VOLUME(home, Volume::Ext4);
    // The journals go to a volume with room to spare, so the save fails for want of space at the
    // document and not at the journal.
    const StateFolder state(home);
    const std::string file = folder + "/doc.txt";
    const std::string oldBytes = Pattern(64 * 1024 + 5, 'o');
    ASSERT_TRUE(testhelp::PutFile(file, oldBytes));
    // Only the NTFS volume gets a named stream here: 64 KiB of old bytes would not fit an ext4
    // attribute.
    const bool named = GetParam() == Volume::NtfsFull;
    if (named) {
        ASSERT_TRUE(WriteStream(file, ":notes", oldBytes).ok());
    }

    // One block more than the volume has free.
    const std::string newBytes = Pattern(oldBytes.size() + FreeBytes(folder) + B, 'N');
    // Without a named stream both entries are empty, and the main stream is simply tried twice.
    // The second try also shows that the first gave back the space it had taken.
    for (const std::string& stream : {std::string(), std::string(named ? ":notes" : "")}) {
        const Status status = WriteStream(file, stream, newBytes);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().code, ENOSPC) << Describe(status);
        EXPECT_EQ(KindOf(status.error()), FailureKind::VolumeFull);
        EXPECT_EQ(*ReadStream(file, stream), oldBytes);
        EXPECT_EQ(state.files(), std::vector<std::string>{});
    }
    // Clearing up is a courtesy to later tests, so an error in it must not fail this one.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);  // leave the tiny volume empty for others
}

INSTANTIATE_TEST_SUITE_P(Bed, FullVolume, testing::Values(Volume::Ext4Full, Volume::NtfsFull),
                         [](const testing::TestParamInfo<Volume>& info) {
                             std::string name = testbed::VolumeName(info.param);
                             // GoogleTest allows only letters, digits and underscores in the name
                             // of a parameter, so each hyphen in a volume's name becomes an
                             // underscore.
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// ---- a kill in the middle of a large write -------------------------------------

// The sanitizers' build runs the same scenario smaller: unoptimised
// checksums of 200 MiB would take minutes there and show nothing new.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kLargeStream = std::size_t{24} << 20;
#else
// 200 << 20 is 209715200 bytes, large enough for the write to take a while, so that a kill after
// some milliseconds has a chance to fall inside it.
constexpr std::size_t kLargeStream = std::size_t{200} << 20;
#endif

TEST_F(JournalOnExt4, AKillDuringTheWriteOfALargeStreamLeavesItOldOrNewWhole) {
    const std::string file = folder_ + "/big.txt";
    const std::string oldBytes = Pattern(kLargeStream, 'a');
    const std::string newBytes = "J" + oldBytes;  // an insertion at the start changes every block
    // Counted and printed but not checked, because where the kill falls depends on the speed of
    // the machine and of its disk.
    int torn = 0;
    for (const int delayMs : {0, 40, 120}) {
        SCOPED_TRACE("killed " + std::to_string(delayMs) + " ms into the overwrite");
        ASSERT_TRUE(testhelp::PutFile(file, oldBytes));
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) ::_exit(WriteStream(file, "", newBytes).ok() ? 0 : 1);
        // The overwrite begins once the journal has its name.
        bool journaled = false;
        // Up to 30000 looks with 2 ms of sleep between them, so about a minute at the least before
        // the wait is given up.
        for (int i = 0; i < 30000 && !journaled; ++i) {
            // Only the final name counts: a journal that is still being written lies in the same
            // folder under a name without this ending, and the overwrite has not begun by then.
            for (const std::string& name : state_->files()) journaled |= name.ends_with(".journal");
            if (!journaled) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        ::kill(pid, SIGKILL);
        int status = 0;
        // The file may be read only once the child is gone, or it could still change. How it ended
        // is not checked, since a fast save may have finished before the signal came.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(journaled);

        const std::string before = *ReadStream(file, "");
        const bool wasTorn = before != oldBytes && before != newBytes;
        torn += wasTorn ? 1 : 0;
        const std::vector<Recovery> reports = RecoverInterruptedSaves(file);
        // One report for a torn stream and none otherwise: if the kill came before the first
        // changed byte or after the last, the journal goes without a word.
        EXPECT_EQ(reports.size(), wasTorn ? 1u : 0u);
        const std::string after = *ReadStream(file, "");
        EXPECT_TRUE(after == oldBytes || after == newBytes) << "size " << after.size();
        EXPECT_EQ(state_->files(), std::vector<std::string>{});
    }
    std::cout << "[          ] torn by the kill and rolled back: " << torn << " of 3\n";
}

}  // namespace
}  // namespace quorvent::platform
