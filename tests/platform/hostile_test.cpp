// Names and files that other programs made and that the platform layer must
// survive: names one interface cannot address, listings past the kernel's
// limit, names at the length limit, and files that are no plain file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <future>
#include <set>

#include "platform/streams.h"
#include "support/private_ntfs.h"
#include "volume_folder.h"

namespace quorvent::platform {
namespace {

using testbed::Volume;

std::set<std::string> Names(const std::string& file) {
    auto listed = ListNamedStreams(file);
    EXPECT_TRUE(listed.ok()) << file << ": " << (listed.ok() ? "" : listed.error().call + ": " + listed.error().text);
    std::set<std::string> names;
    if (listed.ok())
        for (const core::StreamEntry& e : *listed) names.insert(e.name);
    return names;
}

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// An NTFS stream name is up to 255 UTF-16 units, more than an attribute
// name can carry ("user." included, 255 bytes), and it may hold a slash,
// which no path can.
TEST(HostileNtfsNames, EachInterfaceListsWhatItCanAddressAndSkipsTheRest) {
    std::string folder;
    QUORVENT_NEED_VOLUME(folder, Volume::Ext4);
    testbed::PrivateNtfs ntfs(folder);
    const bool ready = ntfs.Make();
    if (!ready) {
        if (testbed::MissingIsFailure()) FAIL() << ntfs.why();
        GTEST_SKIP() << ntfs.why();
    }
    const std::string file = ntfs.mountPoint() + "/f.txt";
    const std::string longAscii = ":" + std::string(255, 'L');
    const std::string longKana = ":" + Repeat("\xE3\x81\x82", 255);  // 255 x "あ", 765 bytes

    ASSERT_TRUE(ntfs.Mount("")) << ntfs.why();
    ASSERT_TRUE(WriteStream(file, "", "main").ok());
    for (const char* name : {"user.ok", "user.x", "user.x/y", "user.a/b"})
        ASSERT_EQ(::setxattr(file.c_str(), name, name, std::strlen(name), 0), 0) << name;
    ASSERT_TRUE(ntfs.Unmount()) << ntfs.why();

    ASSERT_TRUE(ntfs.Mount("streams_interface=windows")) << ntfs.why();
    EXPECT_TRUE(WriteStream(file, longAscii, "ascii").ok());
    EXPECT_TRUE(WriteStream(file, longKana, "kana").ok());
    // "f.txt:x/y" goes through the stream ":x" as if it were a folder.
    EXPECT_EQ(Names(file), (std::set<std::string>{":ok", ":x", longAscii, longKana}));
    EXPECT_EQ(ReadStream(file, longKana).value(), "kana");
    EXPECT_EQ(ReadStream(file, ":ok").value(), "user.ok");
    ASSERT_TRUE(ntfs.Unmount()) << ntfs.why();

    ASSERT_TRUE(ntfs.Mount("")) << ntfs.why();
    EXPECT_EQ(Names(file), (std::set<std::string>{":ok", ":x", ":x/y", ":a/b"}));
    EXPECT_EQ(ReadStream(file, ":x/y").value(), "user.x/y");
    // Reached by name all the same, they fail as values and change nothing.
    for (const std::string& name : {longAscii, longKana}) {
        EXPECT_FALSE(ReadStream(file, name).ok());
        EXPECT_FALSE(WriteStream(file, name, "new").ok());
        EXPECT_FALSE(DeleteNamedStream(file, name).ok());
    }
    ASSERT_TRUE(ntfs.Unmount()) << ntfs.why();

    ASSERT_TRUE(ntfs.Mount("streams_interface=windows")) << ntfs.why();
    EXPECT_EQ(ReadStream(file, longAscii).value(), "ascii");
    EXPECT_EQ(ReadStream(file, longKana).value(), "kana");
    EXPECT_EQ(ReadStream(file, "").value(), "main");
    ASSERT_TRUE(ntfs.Unmount()) << ntfs.why();
}

// On ntfs-3g's windows interface a stream is the path "file:name". A name
// holding a slash (from another volume, by Save As) must not walk the path
// to another file: "f:x" is never a folder, so the walk ends there.
TEST(NtfsStreamPaths, NameWithASlashNeverReachesAnotherFile) {
    std::string folder;
    QUORVENT_NEED_VOLUME(folder, Volume::NtfsWindows);
    ASSERT_EQ(::mkdir((folder + "/sub").c_str(), 0755), 0);
    const std::string file = folder + "/sub/f.txt";
    const std::string victim = folder + "/victim.txt";
    ASSERT_TRUE(WriteStream(file, "", "main").ok());
    ASSERT_TRUE(WriteStream(victim, "", "keep").ok());
    for (const bool withX : {false, true}) {
        if (withX) {
            ASSERT_TRUE(WriteStream(file, ":x", "x").ok());
        }
        for (const char* name : {":/../victim.txt", ":x/../../victim.txt", ":/../../victim.txt", ":x/", ":/"}) {
            EXPECT_FALSE(WriteStream(file, name, "evil").ok()) << name;
            EXPECT_FALSE(DeleteNamedStream(file, name).ok()) << name;
            EXPECT_FALSE(StreamExists(file, name)) << name;
        }
        EXPECT_EQ(ReadStream(victim, "").value(), "keep");
        EXPECT_EQ(Names(file), withX ? std::set<std::string>{":x"} : std::set<std::string>{});
    }
    // Dots alone are names like any other.
    EXPECT_TRUE(WriteStream(file, ":..", "dots").ok());
    EXPECT_EQ(ReadStream(file, ":..").value(), "dots");
    EXPECT_EQ(ReadStream(file, "").value(), "main");
    EXPECT_EQ(Names(file), (std::set<std::string>{":x", ":.."}));
}

class AttributeNames : public testing::TestWithParam<Volume> {};

// 255 bytes with "user.": 250 for the name itself. One more is an ordinary
// failure that leaves the file as it was.
TEST_P(AttributeNames, LongestNameWorksAndOneMoreFailsCleanly) {
    std::string folder;
    QUORVENT_NEED_VOLUME(folder, GetParam());
    const std::string file = folder + "/long.txt";
    const std::string longest = ":" + std::string(250, 'n');
    const std::string tooLong = ":" + std::string(251, 'n');
    ASSERT_TRUE(WriteStream(file, "", "main").ok());
    ASSERT_TRUE(WriteStream(file, longest, "v").ok());
    EXPECT_EQ(ReadStream(file, longest).value(), "v");
    EXPECT_EQ(Names(file), (std::set<std::string>{longest}));

    const Status refused = WriteStream(file, tooLong, "w");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code, ERANGE);
    EXPECT_FALSE(StreamExists(file, tooLong));
    EXPECT_FALSE(ReadStream(file, tooLong).ok());
    EXPECT_FALSE(DeleteNamedStream(file, tooLong).ok());
    EXPECT_EQ(Names(file), (std::set<std::string>{longest}));
    EXPECT_EQ(ReadStream(file, longest).value(), "v");

    EXPECT_TRUE(DeleteNamedStream(file, longest).ok());
    EXPECT_EQ(Names(file), std::set<std::string>{});
    EXPECT_EQ(ReadStream(file, "").value(), "main");
}

INSTANTIATE_TEST_SUITE_P(Bed, AttributeNames, testing::Values(Volume::Ext4, Volume::Tmpfs, Volume::NtfsXattr),
                         [](const testing::TestParamInfo<Volume>& info) {
                             std::string name = testbed::VolumeName(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

// listxattr hands out at most 64 KiB of names; tmpfs holds far more. Past
// that the listing is an error, never a list cut somewhere.
TEST(ManyAttributes, ListingPastTheKernelLimitIsAnErrorAndStreamsStayReachable) {
    std::string folder;
    QUORVENT_NEED_VOLUME(folder, Volume::Tmpfs);
    const std::string file = folder + "/many.txt";
    ASSERT_TRUE(WriteStream(file, "", "main").ok());
    for (int i = 0; i < 10000; ++i) {
        const std::string name = "user.s" + std::to_string(i);
        ASSERT_EQ(::setxattr(file.c_str(), name.c_str(), "v", 1, 0), 0) << name;
    }
    auto listed = ListNamedStreams(file);
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().code, E2BIG);
    EXPECT_EQ(ReadStream(file, ":s9999").value(), "v");
    EXPECT_TRUE(WriteStream(file, ":s0", "w").ok());
    EXPECT_EQ(ReadStream(file, ":s0").value(), "w");
    EXPECT_TRUE(DeleteNamedStream(file, ":s1").ok());
    EXPECT_FALSE(StreamExists(file, ":s1"));
    EXPECT_EQ(ReadStream(file, "").value(), "main");
}

// A named pipe passes the existence test like a file. Neither reading it
// nor saving into it may wait for another program that never comes.
TEST(NotAPlainFile, FifoIsNeitherReadNorWrittenBlocking) {
    std::string folder;
    QUORVENT_NEED_VOLUME(folder, Volume::Ext4);
    const std::string fifo = folder + "/pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_TRUE(StreamExists(fifo, ""));

    auto reading = std::async(std::launch::async, [&] { return ReadStream(fifo, ""); });
    if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Be the writer it waits for, so the test can end.
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) ::close(fd);
        reading.wait();
        FAIL() << "reading the FIFO blocked";
    }
    auto bytes = reading.get();
    if (bytes.ok()) {
        EXPECT_EQ(*bytes, "");
    }

    // More than a pipe holds, so a blocking write would wait for a reader.
    const std::string text(1024 * 1024, 'x');
    auto writing = std::async(std::launch::async, [&] { return WriteStream(fifo, "", text); });
    if (writing.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        const int fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        char sink[65536];
        while (writing.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            if (fd >= 0) (void)::read(fd, sink, sizeof sink);
        if (fd >= 0) ::close(fd);
        FAIL() << "writing the FIFO blocked";
    }
    EXPECT_FALSE(writing.get().ok()) << "a pipe cannot be cut to length, so this is no save";
}

}  // namespace
}  // namespace quorvent::platform
