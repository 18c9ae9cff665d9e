// Reading is bounded: what is no regular file is turned away unread, and a
// stream is never taken past the limit the caller gives, whatever size it
// tells (none under /proc) and however it grows meanwhile.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/posix/syscalls_posix.h"
#include "platform/streams.h"
#include "volume_folder.h"

namespace quorvent::platform {
namespace {

using posix::RealSyscalls;
using posix::SyscallsOverride;
using testbed::Volume;

// What the backend asked of the system while a test watched.
int g_opens = 0;
int g_reads = 0;
std::size_t g_bytesRead = 0;
int g_growFd = -1;  // appended to before each read while >= 0
std::size_t g_growBy = 0;
int g_growthsLeft = 0;

int CountingOpen(const char* path, int flags, mode_t mode) {
    ++g_opens;
    return RealSyscalls().open(path, flags, mode);
}
ssize_t CountingRead(int fd, void* buffer, std::size_t count) {
    ++g_reads;
    if (g_growFd >= 0 && g_growthsLeft != 0) {
        if (g_growthsLeft > 0) --g_growthsLeft;
        const std::string more(g_growBy, 'g');
        if (::write(g_growFd, more.data(), more.size()) != static_cast<ssize_t>(more.size())) return -1;
    }
    const ssize_t got = RealSyscalls().read(fd, buffer, count);
    if (got > 0) g_bytesRead += static_cast<std::size_t>(got);
    return got;
}

// Watches the backend's opens and reads for one scope.
class Watch {
public:
    Watch() {
        g_opens = g_reads = 0;
        g_bytesRead = 0;
        sys_->open = CountingOpen;
        sys_->read = CountingRead;
    }
    ~Watch() { g_growFd = -1; }

private:
    SyscallsOverride sys_;
};

std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Describe(const Error& e) { return e.call + ": " + e.path + ": " + e.text; }

// Devices, a socket and a named pipe whose writer has put bytes in it: each
// is refused without being opened, let alone read, and the pipe's bytes are
// still there afterwards.
TEST(BoundedRead, OnlyRegularFilesAreRead) {
    std::string folder;
    QUORVENT_NEED_VOLUME(folder, Volume::Ext4);
    // A socket's path must fit sockaddr_un; the test's folder may be deep.
    char socketDir[] = "/tmp/quorvent-sock-XXXXXX";
    ASSERT_NE(::mkdtemp(socketDir), nullptr);
    const std::string socketPath = std::string(socketDir) + "/s";
    const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << std::strerror(errno);
    ASSERT_EQ(::listen(listener, 1), 0);

    const std::string fifo = folder + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int pipeEnd = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK);  // both ends: never blocks
    ASSERT_GE(pipeEnd, 0);
    ASSERT_EQ(::write(pipeEnd, "waiting", 7), 7);

    const struct {
        std::string path;
        const char* kind;
    } cases[] = {
        {"/dev/zero", "character device"},
        {"/dev/null", "character device"},
        {"/dev/urandom", "character device"},
        {socketPath, "socket"},
        {fifo, "named pipe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(StreamExists(c.path, "")) << "passes the existence test, as a file would";
        const std::string reason = std::string("Not a regular file (") + c.kind + ")";
        Watch watch;
        const Status checked = CheckReadable(c.path, "", 1024 * 1024);
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().text, reason);
        EXPECT_NE(checked.error().kind, Error::Kind::OverLimit);
        const ErrorOr<std::string> read = ReadStream(c.path, "", 1024 * 1024);
        ASSERT_FALSE(read.ok()) << read.value().size() << " bytes read";
        EXPECT_EQ(read.error().text, reason);
        EXPECT_EQ(read.error().path, c.path);
        EXPECT_NE(read.error().kind, Error::Kind::OverLimit);
        EXPECT_EQ(g_opens, 0);
        EXPECT_EQ(g_reads, 0);
    }
    char left[16] = {};
    EXPECT_EQ(::read(pipeEnd, left, sizeof left), 7);
    EXPECT_STREQ(left, "waiting");
    ::close(pipeEnd);
    ::close(listener);
    ::unlink(socketPath.c_str());
    ::rmdir(socketDir);
}

// A limit the test gives: a stream of exactly that many bytes is read whole,
// one byte more is refused before anything is read, on every volume and
// for the main stream as for a named one.
class LimitOnVolume : public testing::TestWithParam<Volume> {};

TEST_P(LimitOnVolume, AtTheLimitIsReadOneOverIsRefusedUnread) {
    std::string folder;
    QUORVENT_NEED_VOLUME(folder, GetParam());
    constexpr std::size_t kLimit = 1000;
    const std::string file = folder + "/f.txt";
    for (const char* stream : {"", ":s"}) {
        for (const std::size_t size : {std::size_t{0}, kLimit, kLimit + 1}) {
            SCOPED_TRACE(std::string(stream) + " of " + std::to_string(size) + " bytes");
            const std::string bytes(size, 'b');
            ASSERT_TRUE(WriteStream(file, stream, bytes).ok());
            Watch watch;
            const Status checked = CheckReadable(file, stream, kLimit);
            const ErrorOr<std::string> read = ReadStream(file, stream, kLimit);
            if (size <= kLimit) {
                EXPECT_TRUE(checked.ok());
                ASSERT_TRUE(read.ok()) << Describe(read.error());
                EXPECT_EQ(*read, bytes);
                continue;
            }
            ASSERT_FALSE(checked.ok());
            EXPECT_EQ(checked.error().kind, Error::Kind::OverLimit) << Describe(checked.error());
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().kind, Error::Kind::OverLimit) << Describe(read.error());
            EXPECT_EQ(read.error().path, file + stream);
            EXPECT_EQ(g_reads, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Volumes, LimitOnVolume,
                         testing::Values(Volume::Ext4, Volume::Tmpfs, Volume::NtfsWindows, Volume::NtfsXattr),
                         [](const testing::TestParamInfo<Volume>& info) {
                             std::string name = testbed::VolumeName(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// Each read finds the file longer than before, as when a program writes it
// meanwhile: a writer that stops is read to its end, one that never stops
// is cut off once the limit is passed.
TEST(BoundedRead, FileThatGrowsWhileItIsRead) {
    std::string folder;
    QUORVENT_NEED_VOLUME(folder, Volume::Ext4);
    constexpr std::size_t kLimit = 256 * 1024;
    const struct {
        const char* what;
        int growths;  // -1: forever
        std::size_t by;
    } cases[] = {
        {"grows a little and stops", 3, 100},
        {"grows to the limit and stops", 2, kLimit / 2 - 50},
        {"never stops", -1, 4096},
        {"never stops, in large pieces", -1, kLimit},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string file = folder + "/growing.txt";
        ASSERT_TRUE(testhelp::PutFile(file, std::string(100, 'a')));
        const int writer = ::open(file.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(writer, 0);
        ErrorOr<std::string> read = std::string();
        {
            Watch watch;
            g_growFd = writer;
            g_growBy = c.by;
            g_growthsLeft = c.growths;
            read = ReadStream(file, "", kLimit);
        }
        ::close(writer);
        EXPECT_LE(g_bytesRead, kLimit + 1);
        if (c.growths < 0) {
            ASSERT_FALSE(read.ok());
            EXPECT_EQ(read.error().kind, Error::Kind::OverLimit) << Describe(read.error());
            continue;
        }
        ASSERT_TRUE(read.ok()) << Describe(read.error());
        EXPECT_EQ(*read, testhelp::SlurpFile(file));
        EXPECT_EQ(read->size(), 100 + c.growths * c.by);
    }
}

// Files under /proc tell a size of 0 and hold text all the same: read up to
// the limit, refused one byte short of their content.
TEST(BoundedRead, SizeZeroFileWithContent) {
    const std::string file = "/proc/version";
    ASSERT_EQ(testhelp::StatOf(file).st_size, 0);
    const std::string content = Slurp(file);
    ASSERT_FALSE(content.empty());
    ASSERT_TRUE(CheckReadable(file, "", 1).ok()) << "the size it tells says nothing";
    const ErrorOr<std::string> whole = ReadStream(file, "", content.size());
    ASSERT_TRUE(whole.ok()) << Describe(whole.error());
    EXPECT_EQ(*whole, content);
    Watch watch;
    const ErrorOr<std::string> cut = ReadStream(file, "", content.size() - 1);
    ASSERT_FALSE(cut.ok());
    EXPECT_EQ(cut.error().kind, Error::Kind::OverLimit) << Describe(cut.error());
    EXPECT_LE(g_bytesRead, content.size());
}

// A named stream on ntfs-3g's windows interface, reached as a path of its
// own and far larger than the limit while holding no data (sparse): refused
// from its size, nothing read.
TEST(BoundedRead, SparseNtfsStreamFarOverTheLimit) {
    std::string folder;
    QUORVENT_NEED_VOLUME(folder, Volume::NtfsWindows);
    const std::string file = folder + "/sparse.txt";
    ASSERT_TRUE(WriteStream(file, "", "main").ok());
    ASSERT_TRUE(WriteStream(file, ":big", "").ok());
    const int fd = ::open((file + ":big").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const off_t size = off_t{3} << 30;
    const bool grown = ::ftruncate(fd, size) == 0;
    const int why = errno;
    ::close(fd);
    if (!grown) GTEST_SKIP() << "the volume takes no sparse stream of 3 GiB: " << std::strerror(why);
    ASSERT_EQ(testhelp::StatOf(file + ":big").st_size, size);
    constexpr std::size_t kLimit = std::size_t{512} * 1024 * 1024;
    Watch watch;
    const Status checked = CheckReadable(file, ":big", kLimit);
    ASSERT_FALSE(checked.ok());
    EXPECT_EQ(checked.error().kind, Error::Kind::OverLimit) << Describe(checked.error());
    const ErrorOr<std::string> read = ReadStream(file, ":big", kLimit);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().kind, Error::Kind::OverLimit) << Describe(read.error());
    EXPECT_EQ(g_reads, 0);
    EXPECT_EQ(ReadStream(file, "", kLimit).value(), "main");
}

}  // namespace
}  // namespace quorvent::platform
