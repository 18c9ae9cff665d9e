// The edit logs' files: a log a running window holds is seen as in use, one
// left behind is read, and a writer stopped at any system call leaves a log
// that reads back as a prefix of what it wrote, never as anything else.
#include "platform/edit_log_file.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/edit_log.h"
#include "platform/posix/syscalls_posix.h"
#include "support/state_home.h"
#include "volume_folder.h"

namespace quorvent::platform {
namespace {

using posix::RealSyscalls;
using posix::Syscalls;
using testbed::Volume;

constexpr int kKilledCode = 77;

using testbed::StateHome;

core::EditLogHeader Header() {
    core::EditLogHeader h;
    h.file = "/tmp/doc.txt";
    h.pages = {{0, "", true, core::FingerprintOf("abc")}, {1, ":s", false, {}}};
    return h;
}

TEST(EditLogFile, ALogInUseIsNotReadAndOneLeftBehindIs) {
    std::string home;
    QUORVENT_NEED_VOLUME(home, Volume::Ext4);
    const StateHome state(home);
    FileOps& ops = SystemFileOps();

    auto empty = FindEditLogs(ops, "");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());

    auto log = EditLogFile::Create(ops, "ab-cd-");
    ASSERT_TRUE(log.ok()) << log.error().text;
    std::string bytes;
    core::AppendLogStart(bytes, Header());
    core::AppendInsert(bytes, 1, 0, "typed");
    ASSERT_TRUE(log->append(bytes).ok());
    ASSERT_TRUE(log->sync().ok());

    auto mine = FindEditLogs(ops, "ab-cd-");
    ASSERT_TRUE(mine.ok());
    ASSERT_EQ(mine->size(), 1u);
    EXPECT_TRUE((*mine)[0].inUse);
    EXPECT_TRUE((*mine)[0].bytes.empty());
    auto others = FindEditLogs(ops, "ab-ce-");
    ASSERT_TRUE(others.ok());
    EXPECT_TRUE(others->empty());

    // A window that ends without removing its log (a crash) lets go of it.
    const pid_t pid = ::fork();
    if (pid == 0) {
        auto child = EditLogFile::Create(ops, "ab-cd-");
        if (!child.ok() || !child->append(bytes).ok() || !child->sync().ok()) ::_exit(1);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    auto found = FindEditLogs(ops, "");
    ASSERT_TRUE(found.ok());
    ASSERT_EQ(found->size(), 2u);
    int left = 0;
    for (FoundEditLog& f : *found) {
        if (f.inUse) continue;
        ++left;
        EXPECT_EQ(f.bytes, bytes);
        // Held while the finder keeps it: another window sees it in use.
        auto again = FindEditLogs(ops, "");
        ASSERT_TRUE(again.ok());
        for (const FoundEditLog& g : *again) EXPECT_TRUE(g.inUse) << g.path;
        ASSERT_TRUE(RemoveEditLog(ops, f).ok());
    }
    EXPECT_EQ(left, 1);
    ASSERT_TRUE(log->remove().ok());
    auto none = FindEditLogs(ops, "");
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

// A file under a log's name is read only as far as a log can be: one past
// the bound (an 8 GiB sparse file, a real log with such a tail) is refused
// before a byte of it is read, and bytes that do not begin as a log do are
// not read past their start. Each is kept.
TEST(EditLogFile, ReadingALogIsBounded) {
    std::string home;
    QUORVENT_NEED_VOLUME(home, Volume::Ext4);
    const StateHome state(home);
    FileOps& ops = SystemFileOps();
    auto folder = ops.journalFolder(true);
    ASSERT_TRUE(folder.ok());
    std::string log;
    core::AppendLogStart(log, Header());
    core::AppendInsert(log, 1, 0, "typed");
    struct Case {
        const char* name;
        std::string start;
        std::uint64_t length;
        bool overLimit;
    };
    const Case cases[] = {
        {"zeros", "", std::uint64_t{8} << 30, true},
        {"log_then_zeros", log, std::uint64_t{8} << 30, true},
        {"not_a_log", "garbage", kEditLogLimit - 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = *folder + "/bound-" + c.name + core::kEditLogSuffix;
        {
            std::FILE* f = std::fopen(path.c_str(), "wb");
            ASSERT_NE(f, nullptr);
            std::fwrite(c.start.data(), 1, c.start.size(), f);
            std::fclose(f);
        }
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(c.length)), 0);
        auto found = FindEditLogs(ops, std::string("bound-") + c.name);
        ASSERT_TRUE(found.ok());
        ASSERT_EQ(found->size(), 1u);
        const FoundEditLog& f = (*found)[0];
        if (c.overLimit) {
            ASSERT_TRUE(f.error.has_value());
            EXPECT_EQ(f.error->kind, Error::Kind::OverLimit);
            EXPECT_TRUE(f.bytes.empty());
        } else {
            EXPECT_FALSE(f.error.has_value());
            EXPECT_LE(f.bytes.size(), std::size_t{1} << 20);
            EXPECT_EQ(core::ReadEditLog(f.bytes).state, core::EditLogReading::State::Unreadable);
        }
        EXPECT_EQ(::access(path.c_str(), F_OK), 0);
        ASSERT_EQ(::unlink(path.c_str()), 0);
    }
}

// The writer's table: every call counts, the kill-th ends the process
// before it is made, and a write moves few bytes per call, as a kernel may,
// so that a stop falls inside records too.
int g_calls = 0;
int g_killAt = 0;

void Tick() {
    if (++g_calls == g_killAt) ::_exit(kKilledCode);
}

int OpenCounted(const char* path, int flags, mode_t mode) {
    Tick();
    return RealSyscalls().open(path, flags, mode);
}
int FsyncCounted(int fd) {
    Tick();
    return RealSyscalls().fsync(fd);
}
int MkdirCounted(const char* path, mode_t mode) {
    Tick();
    return RealSyscalls().mkdir(path, mode);
}
int StatCounted(const char* path, struct stat* info) {
    Tick();
    return RealSyscalls().stat(path, info);
}
ssize_t PwriteSome(int fd, const void* buffer, std::size_t count, off_t offset) {
    Tick();
    return RealSyscalls().pwrite(fd, buffer, std::min<std::size_t>(count, 7), offset);
}

TEST(EditLogFile, AWriterStoppedAtAnyCallLeavesAPrefixOfItsRecords) {
    std::string home;
    QUORVENT_NEED_VOLUME(home, Volume::Ext4);
    const StateHome state(home);
    FileOps& ops = SystemFileOps();

    // Three flushes, as a window makes them while typing goes on.
    std::vector<std::string> flushes(3);
    core::AppendLogStart(flushes[0], Header());
    core::AppendInsert(flushes[0], 0, 3, "d");
    core::AppendInsert(flushes[1], 1, 0, "new stream text");
    core::AppendDelete(flushes[1], 0, 0, 1);
    core::AppendInsert(flushes[2], 0, 0, std::string(300, 'z'));

    bool finished = false;
    int logsSeen = 0;
    for (int n = 1; n < 500 && !finished; ++n) {
        SCOPED_TRACE("killed at call " + std::to_string(n));
        std::fflush(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            Syscalls& s = posix::ActiveSyscalls();
            s.open = OpenCounted;
            s.fsync = FsyncCounted;
            s.mkdir = MkdirCounted;
            s.stat = StatCounted;
            s.pwrite = PwriteSome;
            g_calls = 0;
            g_killAt = n;
            auto log = EditLogFile::Create(ops, "kill-");
            if (!log.ok()) ::_exit(1);
            for (const std::string& f : flushes)
                if (!log->append(f).ok() || !log->sync().ok()) ::_exit(1);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status)) << "child ended by signal " << WTERMSIG(status);
        const int code = WEXITSTATUS(status);
        ASSERT_TRUE(code == 0 || code == kKilledCode) << "child ended with " << code;
        finished = code == 0;

        auto found = FindEditLogs(ops, "kill-");
        ASSERT_TRUE(found.ok());
        ASSERT_LE(found->size(), 1u);
        for (FoundEditLog& f : *found) {
            ++logsSeen;
            ASSERT_FALSE(f.inUse);
            ASSERT_FALSE(f.error);
            const core::EditLogReading r = core::ReadEditLog(f.bytes);
            ASSERT_NE(r.state, core::EditLogReading::State::Unreadable) << r.why;
            if (r.state == core::EditLogReading::State::Read) {
                ASSERT_EQ(r.pages.size(), 2u);
                std::string main = "abc";
                ASSERT_TRUE(core::EditsFit(main.size(), r.pages[0].edits));
                main = core::ApplyEdits(main, r.pages[0].edits);
                // Whatever survived is what was written, in order.
                const std::string all[] = {"abc", "abcd", "bcd", std::string(300, 'z') + "bcd"};
                bool known = false;
                for (const std::string& a : all) known = known || a == main;
                EXPECT_TRUE(known) << main;
                if (finished) {
                    EXPECT_EQ(main, all[3]);
                    EXPECT_EQ(r.droppedBytes, 0u);
                }
            }
            ASSERT_TRUE(RemoveEditLog(ops, f).ok());
        }
    }
    EXPECT_TRUE(finished);
    EXPECT_GT(logsSeen, 10);
}

}  // namespace
}  // namespace quorvent::platform
