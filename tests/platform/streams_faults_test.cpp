// Faults a real volume will not show on demand (a write that takes nothing,
// a failed fsync, an attribute that grows while it is read), injected one
// system call at a time through the backend's table on a real file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/posix/syscalls_posix.h"
#include "platform/streams.h"
#include "volume_folder.h"

namespace quorvent::platform {
namespace {

using posix::RealSyscalls;
using posix::Syscalls;
using posix::SyscallsOverride;
using testhelp::SlurpFile;

// Shared by the counted fakes. A test sets it just before the call it checks, each strike takes
// one off, and at zero the fakes answer like the real calls. With 2, the first two calls fail with
// EINTR and the third goes through.
int g_remaining = 0;  // how many more times a counted fault strikes

// Leaves errno alone, so the writer has to supply a code of its own; the table below expects EIO.
// A loop that merely added the zero to its offset would never end.
ssize_t WriteNothing(int, const void*, std::size_t, off_t) { return 0; }
ssize_t WriteNoSpace(int, const void*, std::size_t, off_t) {
    errno = ENOSPC;
    return -1;
}
// A short write is legal, and the writer must go on from the offset it has reached. The 34 bytes
// of new text below need at least 12 such calls.
ssize_t WriteThreeBytes(int fd, const void* buffer, std::size_t count, off_t offset) {
    return RealSyscalls().pwrite(fd, buffer, std::min<std::size_t>(count, 3), offset);
}
ssize_t WriteInterruptedTwice(int fd, const void* buffer, std::size_t count, off_t offset) {
    if (g_remaining > 0) {
        --g_remaining;
        errno = EINTR;
        return -1;
    }
    return RealSyscalls().pwrite(fd, buffer, count, offset);
}
int TruncateFails(int, off_t) {
    errno = EIO;
    return -1;
}
int FsyncFails(int) {
    errno = EIO;
    return -1;
}
// The real close comes first so that no descriptor leaks; only the answer is turned into a
// failure.
int CloseFails(int fd) {
    (void)RealSyscalls().close(fd);
    errno = EIO;
    return -1;
}
int OpenDenied(const char*, int, mode_t) {
    errno = EACCES;
    return -1;
}
int SetxattrNoSpace(const char*, const char*, const void*, std::size_t, int) {
    errno = ENOSPC;
    return -1;
}
ssize_t ReadFails(int, void*, std::size_t) {
    errno = EIO;
    return -1;
}
// Gives 1 until the end of the file and then 0. A reader that took a short read for the end would
// return the first byte alone.
ssize_t ReadOneByte(int fd, void* buffer, std::size_t count) {
    return RealSyscalls().read(fd, buffer, std::min<std::size_t>(count, 1));
}
ssize_t ReadInterruptedTwice(int fd, void* buffer, std::size_t count) {
    if (g_remaining > 0) {
        --g_remaining;
        errno = EINTR;
        return -1;
    }
    return RealSyscalls().read(fd, buffer, count);
}

// The size query of a user attribute or of the attribute list answers one
// byte short, as if the value grew right after it; the read that follows
// then meets a real ERANGE from the kernel.
ssize_t GetxattrUnderstates(const char* path, const char* name, void* value, std::size_t size) {
    // The real call goes first, so its errors and the reads with a buffer come back unchanged. For
    // the nine bytes of "the value" the size query answers 8, and a buffer of 8 is then too small.
    const ssize_t result = RealSyscalls().getxattr(path, name, value, size);
    // Without result > 0 an empty value would be answered with -1, which means an error.
    // Attributes outside "user." use up no strike.
    if (size == 0 && result > 0 && g_remaining > 0 && std::strncmp(name, "user.", 5) == 0) {
        --g_remaining;
        return result - 1;
    }
    return result;
}
ssize_t ListxattrUnderstates(const char* path, char* list, std::size_t size) {
    const ssize_t result = RealSyscalls().listxattr(path, list, size);
    // Draws on the same count as the getxattr fake, so with one strike set only the first of their
    // size queries comes out short.
    if (size == 0 && result > 0 && g_remaining > 0) {
        --g_remaining;
        return result - 1;
    }
    return result;
}

// One table row. The install lambdas capture nothing, which lets them convert to a plain function
// pointer; the table to change comes in as the argument. Where call is nullptr, code is not looked
// at.
struct Fault {
    const char* what;
    void (*install)(Syscalls&);
    int strikes;       // for the counted faults
    const char* call;  // the failing call reported, or nullptr when the write still succeeds
    int code;
};

std::string Describe(const Status& status) {
    return status.ok() ? "ok" : status.error().call + ": " + status.error().text;
}

class InjectedFault : public testing::Test {
protected:
    void SetUp() override { QUORVENT_NEED_VOLUME(folder_, testbed::Volume::Ext4); }
    // The growing attribute test sets 1000 strikes and may leave some of them, which must not
    // reach the next test.
    void TearDown() override { g_remaining = 0; }

    std::string folder_;
};

// Each row starts from a fresh 46-byte file. Rows that succeed must leave exactly the new text,
// and rows that fail must leave the whole old text, whichever call failed: a writer that cut or
// overwrote the file has to put the old bytes back.
TEST_F(InjectedFault, WriteOfTheMainStreamReportsEveryFailedCall) {
    const Fault faults[] = {
        {"write takes nothing", [](Syscalls& s) { s.pwrite = WriteNothing; }, 0, "write", EIO},
        {"write finds no space", [](Syscalls& s) { s.pwrite = WriteNoSpace; }, 0, "write", ENOSPC},
        {"ftruncate fails", [](Syscalls& s) { s.ftruncate = TruncateFails; }, 0, "ftruncate", EIO},
        {"fsync fails", [](Syscalls& s) { s.fsync = FsyncFails; }, 0, "fsync", EIO},
        {"close fails", [](Syscalls& s) { s.close = CloseFails; }, 0, "close", EIO},
        {"open is denied", [](Syscalls& s) { s.open = OpenDenied; }, 0, "open", EACCES},
        {"write takes three bytes a call", [](Syscalls& s) { s.pwrite = WriteThreeBytes; }, 0, nullptr, 0},
        {"write is interrupted twice", [](Syscalls& s) { s.pwrite = WriteInterruptedTwice; }, 2, nullptr, 0},
    };
    const std::string text = "the new text, shorter than the old";
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        const std::string file = folder_ + "/main.txt";
        ASSERT_TRUE(testhelp::PutFile(file, "the old text, which is longer than the new one"));
        Status status;
        {
            // The inner scope ends the override before the file is checked and before the next row
            // puts the old text back. The status is declared outside to outlive it.
            SyscallsOverride faulty;
            fault.install(posix::ActiveSyscalls());
            g_remaining = fault.strikes;
            status = WriteStream(file, "", text);
        }
        if (fault.call == nullptr) {
            EXPECT_TRUE(status.ok()) << Describe(status);
            EXPECT_EQ(SlurpFile(file), text);
            continue;
        }
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().call, fault.call);
        EXPECT_EQ(status.error().code, fault.code);
        // A call that fails everywhere fails first where the old bytes are
        // kept aside, before the file is touched.
        if (status.error().kind != Error::Kind::NoJournal) {
            EXPECT_EQ(status.error().path, file);
        }
        EXPECT_EQ(status.error().text, std::strerror(fault.code));
        EXPECT_EQ(SlurpFile(file), "the old text, which is longer than the new one");
    }
}

// The fsync and close rows also show that an attribute write syncs and closes a descriptor, since
// a fake that was not called could not fail. Unlike for the main stream, the error path has the
// stream name appended.
TEST_F(InjectedFault, WriteOfAnAttributeStreamReportsEveryFailedCall) {
    const Fault faults[] = {
        {"setxattr finds no space", [](Syscalls& s) { s.setxattr = SetxattrNoSpace; }, 0, "setxattr", ENOSPC},
        {"fsync fails", [](Syscalls& s) { s.fsync = FsyncFails; }, 0, "fsync", EIO},
        {"close fails", [](Syscalls& s) { s.close = CloseFails; }, 0, "close", EIO},
    };
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        const std::string file = folder_ + "/attr.txt";
        ASSERT_TRUE(testhelp::PutFile(file, "main"));
        Status status;
        {
            SyscallsOverride faulty;
            fault.install(posix::ActiveSyscalls());
            status = WriteStream(file, ":notes", "text");
        }
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().call, fault.call);
        EXPECT_EQ(status.error().code, fault.code);
        EXPECT_EQ(status.error().path, file + ":notes");
    }
}

// A failed close makes the read fail even when all bytes have arrived. The CR LF pairs in the text
// must come back unchanged.
TEST_F(InjectedFault, ReadGoesOnThroughInterruptionsAndReportsFailure) {
    const Fault faults[] = {
        {"read fails", [](Syscalls& s) { s.read = ReadFails; }, 0, "read", EIO},
        {"read gives one byte a call", [](Syscalls& s) { s.read = ReadOneByte; }, 0, nullptr, 0},
        {"read is interrupted twice", [](Syscalls& s) { s.read = ReadInterruptedTwice; }, 2, nullptr, 0},
        {"close fails", [](Syscalls& s) { s.close = CloseFails; }, 0, "close", EIO},
    };
    const std::string file = folder_ + "/read.txt";
    const std::string text = "line one\r\nline two\r\n";
    ASSERT_TRUE(testhelp::PutFile(file, text));
    for (const Fault& fault : faults) {
        SCOPED_TRACE(fault.what);
        // Made anew for each row, so that one fault does not carry over into the next. The file is
        // put once, as reading does not change it.
        SyscallsOverride faulty;
        fault.install(posix::ActiveSyscalls());
        g_remaining = fault.strikes;
        auto read = ReadStream(file, "");
        if (fault.call == nullptr) {
            ASSERT_TRUE(read.ok()) << read.error().call;
            EXPECT_EQ(*read, text);
            continue;
        }
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(read.error().call, fault.call);
        EXPECT_EQ(read.error().code, fault.code);
    }
}

TEST_F(InjectedFault, AttributeThatGrowsWhileReadIsAskedForAgain) {
    const std::string file = folder_ + "/grow.txt";
    ASSERT_TRUE(testhelp::PutFile(file, "main"));
    ASSERT_TRUE(WriteStream(file, ":notes", "the value").ok());
    SyscallsOverride faulty;
    faulty->getxattr = GetxattrUnderstates;
    faulty->listxattr = ListxattrUnderstates;

    g_remaining = 1;
    auto read = ReadStream(file, ":notes");
    ASSERT_TRUE(read.ok()) << read.error().call << ": " << read.error().text;
    EXPECT_EQ(*read, "the value");

    // The strike goes to whichever size query the listing makes first, for the list of names or
    // for the value. Either way the entry must show the full 9 bytes.
    g_remaining = 1;
    auto listed = ListNamedStreams(file);
    ASSERT_TRUE(listed.ok()) << listed.error().call << ": " << listed.error().text;
    EXPECT_EQ(*listed, (std::vector<core::StreamEntry>{{":notes", 9}}));

    // Asking again has to have a limit: with every size query short, the read must give up and
    // hand ERANGE to the caller. The count only has to be larger than the number of tries, or the
    // last one would succeed.
    g_remaining = 1000;  // a value that never holds still
    auto never = ReadStream(file, ":notes");
    ASSERT_FALSE(never.ok());
    EXPECT_EQ(never.error().code, ERANGE);
    EXPECT_EQ(never.error().path, file + ":notes");
}

}  // namespace
}  // namespace quorvent::platform
