// Streams on every real volume of the test bed: what each kind of volume
// keeps, and that writing in place never costs a file its identity.
#include <gtest/gtest.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/QuorventUtils.h"
#include "platform/streams.h"
#include "volume_folder.h"

namespace quorvent::platform {
namespace {

using core::StreamEntry;
using testbed::Volume;
using testhelp::SlurpFile;
using testhelp::StatOf;
using Entries = std::vector<StreamEntry>;
using namespace std::string_literals;

// Puts entries into byte order of their names, so that the tests don't depend on the order in
// which a volume lists them. Expected lists must be written in this order too: ":notes" before a
// name starting with ":\xE3", ":a" before ":a:b".
Entries Sorted(Entries entries) {
    std::sort(entries.begin(), entries.end(),
              [](const StreamEntry& a, const StreamEntry& b) { return a.name < b.name; });
    return entries;
}

// Uses EXPECT because gtest's fatal assertions work only in functions returning void. After a
// failure the empty list would match Entries{}, but the failure is already recorded.
Entries ListOrFail(const std::string& file) {
    auto listed = ListNamedStreams(file);
    EXPECT_TRUE(listed.ok()) << (listed.ok() ? "" : listed.error().call + ": " + listed.error().text);
    return listed.ok() ? Sorted(*listed) : Entries{};
}

// The placeholder keeps a failed read from looking like an empty stream in the comparison that
// follows.
std::string ReadOrFail(const std::string& file, const std::string& stream) {
    auto read = ReadStream(file, stream);
    EXPECT_TRUE(read.ok()) << file << stream << ": " << (read.ok() ? "" : read.error().call + ": " + read.error().text);
    return read.ok() ? *read : std::string("<unreadable>");
}

// A macro rather than a function, so that a failure is reported at the line of the test that
// wrote. On failure file and stream are evaluated a second time for the message, so pass nothing
// with side effects.
#define EXPECT_WRITTEN(file, stream, bytes)                                                                    \
    do {                                                                                                       \
        const Status status_ = WriteStream((file), (stream), (bytes));                                         \
        EXPECT_TRUE(status_.ok()) << (file) << (stream) << ": "                                                \
                                  << (status_.ok() ? "" : status_.error().call + ": " + status_.error().text); \
    } while (0)

class VolumeFixture : public testing::TestWithParam<Volume> {
protected:
    void SetUp() override { QUORVENT_NEED_VOLUME(folder_, GetParam()); }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    std::string folder_;
};

// gtest takes only letters, digits and underscores in the names of parameterized tests, so a
// hyphen in a volume's name has to go.
std::string VolumeLabel(const testing::TestParamInfo<Volume>& info) {
    std::string name = testbed::VolumeName(info.param);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// ---- the main stream, on every volume --------------------------------------

class AnyVolume : public VolumeFixture {};

// One file goes from absent to 25 bytes, then to 5, then to 0. Line ends must come back as
// written, and writing nothing must empty the file without removing it.
TEST_P(AnyVolume, MainStreamIsCreatedReadCutAndEmptied) {
    const std::string file = path("a.txt");
    EXPECT_FALSE(StreamExists(file, ""));
    EXPECT_FALSE(StreamExists(folder_, "")) << "a folder is no file";

    EXPECT_WRITTEN(file, "", "first line\r\nsecond line\r\n");
    EXPECT_TRUE(StreamExists(file, ""));
    EXPECT_EQ(ReadOrFail(file, ""), "first line\r\nsecond line\r\n");

    EXPECT_WRITTEN(file, "", "short");
    EXPECT_EQ(SlurpFile(file), "short") << "a shorter text cuts the older content";

    EXPECT_WRITTEN(file, "", "");
    EXPECT_TRUE(StreamExists(file, ""));
    EXPECT_EQ(StatOf(file).st_size, 0);
    EXPECT_EQ(ReadOrFail(file, ""), "");
}

// Writing a temporary file and renaming it over the old one would fail here: the inode would
// change and the hard link would keep the old content.
TEST_P(AnyVolume, InPlaceWriteKeepsInodeLinksAndMode) {
    const std::string file = path("kept.txt");
    const std::string link = path("link.txt");
    ASSERT_TRUE(testhelp::PutFile(file, "old content that is rather long"));
    (void)::chmod(file.c_str(), 0640);                            // kept as far as the volume keeps modes
    const bool linked = ::link(file.c_str(), link.c_str()) == 0;  // exFAT has no hard links
    // Taken after chmod and link, so it holds the mode the volume really kept and a link count
    // that includes the second name, if there is one.
    const struct stat before = StatOf(file);

    EXPECT_WRITTEN(file, "", "new");

    const struct stat after = StatOf(file);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_EQ(after.st_uid, before.st_uid);
    EXPECT_EQ(after.st_nlink, before.st_nlink);
    EXPECT_EQ(after.st_size, 3);
    if (linked) {
        EXPECT_EQ(SlurpFile(link), "new") << "the hard link sees the same file";
    }
}

// There is no folder to judge by, so the answer is false and no volume is needed for the test.
TEST(VolumeHoldsNamedStreams, EmptyPathNamesNoVolume) { EXPECT_FALSE(VolumeHoldsNamedStreams("")); }

TEST_P(AnyVolume, MissingFileGivesErrorsAndNoStreams) {
    const std::string file = path("missing.txt");
    auto read = ReadStream(file, "");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, ENOENT);
    EXPECT_EQ(read.error().call, "open");
    EXPECT_EQ(read.error().path, file);
    EXPECT_FALSE(read.error().text.empty());

    EXPECT_FALSE(ListNamedStreams(file).ok());
    // Starts with a leftover entry to show that the caller's list is cleared even when the listing
    // fails.
    std::vector<StreamEntry> list = {{":stale", 1}};
    EXPECT_FALSE(GetStreamNames(file, list).ok());
    EXPECT_TRUE(list.empty()) << "the listing reports nothing, it just finds no streams";
    EXPECT_FALSE(StreamExists(file, ":notes"));
}

// The last two volumes hold no named streams, yet the main stream has to behave the same on them.
INSTANTIATE_TEST_SUITE_P(Bed, AnyVolume,
                         testing::Values(Volume::Ext4, Volume::NtfsWindows, Volume::NtfsXattr, Volume::Tmpfs,
                                         Volume::Exfat, Volume::Ramfs),
                         VolumeLabel);

// ---- named streams, where the volume holds them ----------------------------

class StreamVolume : public VolumeFixture {};

TEST_P(StreamVolume, NamedStreamsAreListedReadCutEmptiedAndDeleted) {
    const std::string file = path("doc.txt");
    const std::string memo = ":\xE3\x83\xA1\xE3\x83\xA2";  // ":メモ"
    EXPECT_WRITTEN(file, "", "main");
    // The main stream is not an entry of the list: a file with content but no named streams gives
    // an empty one.
    EXPECT_EQ(ListOrFail(file), Entries{});

    EXPECT_WRITTEN(file, ":notes", "abc");
    EXPECT_WRITTEN(file, memo, "12345");
    EXPECT_TRUE(StreamExists(file, ":notes"));
    EXPECT_TRUE(StreamExists(file, memo));
    EXPECT_FALSE(StreamExists(file, ":other"));
    // Sizes are those of the values in bytes, without the name: "abc" is 3 and "12345" is 5.
    EXPECT_EQ(ListOrFail(file), (Entries{{":notes", 3}, {memo, 5}}));
    EXPECT_EQ(ReadOrFail(file, ":notes"), "abc");
    EXPECT_EQ(ReadOrFail(file, memo), "12345");

    std::vector<StreamEntry> names;
    ASSERT_TRUE(GetStreamNames(file, names).ok());
    EXPECT_EQ(Sorted(names), ListOrFail(file));

    EXPECT_WRITTEN(file, ":notes", "x");
    EXPECT_EQ(ReadOrFail(file, ":notes"), "x") << "a shorter text cuts the stream";
    EXPECT_WRITTEN(file, ":notes", "");
    EXPECT_TRUE(StreamExists(file, ":notes")) << "an emptied stream stays";
    // Size 0 is a valid entry. Only DeleteNamedStream below takes a stream off the list; writing
    // nothing does not.
    EXPECT_EQ(ListOrFail(file), (Entries{{":notes", 0}, {memo, 5}}));
    EXPECT_EQ(ReadOrFail(file, ":notes"), "");

    EXPECT_TRUE(DeleteNamedStream(file, ":notes").ok());
    EXPECT_FALSE(StreamExists(file, ":notes"));
    EXPECT_EQ(ListOrFail(file), (Entries{{memo, 5}}));
    EXPECT_EQ(ReadOrFail(file, ""), "main") << "streams never touch the content";
    EXPECT_EQ(SlurpFile(file), "main");
}

// Call and text for an absent stream only have to be filled in, because the volumes reach their
// streams through different calls. The path must always be the file name with the stream name
// appended.
TEST_P(StreamVolume, FailuresComeBackAsValuesNamingTheStream) {
    const std::string file = path("doc.txt");
    EXPECT_WRITTEN(file, "", "main");

    auto read = ReadStream(file, ":absent");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().path, file + ":absent");
    EXPECT_FALSE(read.error().call.empty());
    EXPECT_FALSE(read.error().text.empty());

    const Status gone = DeleteNamedStream(file, ":absent");
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().path, file + ":absent");

    // The empty name means the main stream when reading and writing, so deletion must turn it down
    // itself, with EINVAL, and leave the file and its content alone.
    const Status mainStream = DeleteNamedStream(file, "");
    ASSERT_FALSE(mainStream.ok()) << "the main stream is not a named stream";
    EXPECT_EQ(mainStream.error().code, EINVAL);
    EXPECT_TRUE(StreamExists(file, ""));
    EXPECT_EQ(SlurpFile(file), "main");
}

// Names no backend here addresses are refused by every operation, before
// any call: ":a" exists, so a name that reached it by a cut at a zero byte
// would show. Past the first colon, a colon is part of the name.
TEST_P(StreamVolume, NamesNoBackendAddressesAreRefusedByEveryOperation) {
    const std::string file = path("doc.txt");
    EXPECT_WRITTEN(file, "", "main");
    EXPECT_WRITTEN(file, ":a", "a");
    // ":" has nothing after the colon and "a" has no colon. Cut at its zero byte, ":a\0b" would
    // reach the existing ":a", and "\0:a" would become the empty name and so reach the main
    // stream. The s suffix keeps those zero bytes in the strings.
    for (const std::string& name : {":"s, ":a\0b"s, "\0:a"s, "a"s}) {
        const std::string shown = testing::PrintToString(name);
        EXPECT_FALSE(StreamExists(file, name)) << shown;
        EXPECT_FALSE(ReadStream(file, name).ok()) << shown;
        const Status written = WriteStream(file, name, "new");
        ASSERT_FALSE(written.ok()) << shown;
        EXPECT_EQ(written.error().code, EINVAL) << shown;
        EXPECT_FALSE(DeleteNamedStream(file, name).ok()) << shown;
    }
    EXPECT_FALSE(StreamExists(file + '\0' + "x", "")) << "the file name is cut at no zero byte either";
    EXPECT_FALSE(ReadStream(file + '\0' + "x", ":a").ok());
    // Still one byte, "a": no refused write put "new" there and no refused deletion removed it.
    EXPECT_EQ(ListOrFail(file), (Entries{{":a", 1}}));
    EXPECT_EQ(ReadOrFail(file, ":a"), "a");

    // A stream in its own right beside ":a". Writing or deleting it must leave ":a" as it was,
    // which a split at the second colon would not.
    EXPECT_WRITTEN(file, ":a:b", "colon");
    EXPECT_EQ(ListOrFail(file), (Entries{{":a", 1}, {":a:b", 5}}));
    EXPECT_EQ(ReadOrFail(file, ":a"), "a");
    EXPECT_TRUE(DeleteNamedStream(file, ":a:b").ok());
    EXPECT_EQ(ListOrFail(file), (Entries{{":a", 1}}));
    EXPECT_EQ(SlurpFile(file), "main");
}

// Named streams belong to the file itself, so replacing it with a new one would lose ":keep". The
// test rewrites the main stream and then a named one, and expects the same inode and the untouched
// stream after both.
TEST_P(StreamVolume, InPlaceWritesKeepTheOtherStreams) {
    const std::string file = path("doc.txt");
    EXPECT_WRITTEN(file, "", "main");
    EXPECT_WRITTEN(file, ":keep", "kept");
    EXPECT_WRITTEN(file, ":edit", "old");
    const ino_t inode = StatOf(file).st_ino;

    EXPECT_WRITTEN(file, "", "main rewritten");
    EXPECT_WRITTEN(file, ":edit", "new");

    EXPECT_EQ(StatOf(file).st_ino, inode);
    EXPECT_EQ(ListOrFail(file), (Entries{{":edit", 3}, {":keep", 4}}));
    EXPECT_EQ(ReadOrFail(file, ":keep"), "kept");
    EXPECT_EQ(ReadOrFail(file, ""), "main rewritten");
}

// A named stream needs a file to hang on, so the write creates an empty one first. The main stream
// then exists with no content.
TEST_P(StreamVolume, StreamOfAFileNotYetThereBringsTheFile) {
    const std::string file = path("new.txt");
    EXPECT_WRITTEN(file, ":notes", "v");
    EXPECT_TRUE(StreamExists(file, ""));
    EXPECT_EQ(SlurpFile(file), "");
    EXPECT_EQ(ReadOrFail(file, ":notes"), "v");
}

TEST_P(StreamVolume, VolumeHoldsNamedStreams) {
    const std::string file = path("doc.txt");
    EXPECT_WRITTEN(file, "", "main");
    EXPECT_TRUE(VolumeHoldsNamedStreams(file));
    EXPECT_TRUE(VolumeHoldsNamedStreams(path("not-yet.txt"))) << "judged by its folder";
    EXPECT_TRUE(VolumeHoldsNamedStreams(folder_));
}

INSTANTIATE_TEST_SUITE_P(Bed, StreamVolume,
                         testing::Values(Volume::Ext4, Volume::NtfsWindows, Volume::NtfsXattr, Volume::Tmpfs),
                         VolumeLabel);

// ---- volumes without named streams -----------------------------------------

class PlainVolume : public VolumeFixture {};

// The main stream works and listing succeeds with no entries, so a caller can list on any volume.
// Writing or deleting a named stream is an error, and the content stays as it was.
TEST_P(PlainVolume, HoldsNoNamedStreamsAndRefusesToWriteThem) {
    const std::string file = path("doc.txt");
    EXPECT_WRITTEN(file, "", "main");
    EXPECT_EQ(ListOrFail(file), Entries{});
    EXPECT_FALSE(VolumeHoldsNamedStreams(file));
    EXPECT_FALSE(VolumeHoldsNamedStreams(path("not-yet.txt")));
    EXPECT_FALSE(VolumeHoldsNamedStreams(folder_));

    const Status status = WriteStream(file, ":notes", "text");
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().path, file + ":notes");
    EXPECT_FALSE(StreamExists(file, ":notes"));
    EXPECT_FALSE(DeleteNamedStream(file, ":notes").ok());
    EXPECT_EQ(SlurpFile(file), "main");

    // The counterpart of the case where a new stream brings its file: if the file was created for
    // the stream and the stream then fails, the file must be gone again.
    const std::string fresh = path("fresh.txt");
    EXPECT_FALSE(WriteStream(fresh, ":notes", "text").ok());
    EXPECT_FALSE(StreamExists(fresh, "")) << "a failed stream leaves no empty file behind";
}

INSTANTIATE_TEST_SUITE_P(Bed, PlainVolume, testing::Values(Volume::Exfat, Volume::Ramfs), VolumeLabel);

// ---- user attributes: limits and the namespaces that are not ours ----------

class AttributeVolume : public VolumeFixture {};

// Linux limits an attribute value to 64 KiB, so 100 KiB cannot fit. The error must name setxattr,
// and the old value must survive, so it may not be removed ahead of the new one.
TEST_P(AttributeVolume, ValueBeyondTheAttributeLimitFailsAndKeepsTheOldValue) {
    const std::string file = path("doc.txt");
    EXPECT_WRITTEN(file, ":notes", "old");
    const Status status = WriteStream(file, ":notes", std::string(100 * 1024, 'x'));
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().call, "setxattr");
    EXPECT_EQ(ReadOrFail(file, ":notes"), "old");
}

// The other NTFS volume is left out because its streams are not bound by this limit; a test below
// writes about 200 KiB to one there.
INSTANTIATE_TEST_SUITE_P(Bed, AttributeVolume, testing::Values(Volume::Ext4, Volume::NtfsXattr, Volume::Tmpfs),
                         VolumeLabel);

// Root may set trusted.* attributes; they belong to the system and must stay
// invisible and untouched.
class SystemNamespaceVolume : public VolumeFixture {};

// The system attribute and the stream ":notes" differ only in their namespace. The test looks
// before any stream exists, then writes and deletes streams with confusingly similar names, and at
// the end reads the attribute directly.
TEST_P(SystemNamespaceVolume, TrustedAttributesAreNeverListedNorTouched) {
    const std::string file = path("doc.txt");
    EXPECT_WRITTEN(file, "", "main");
    if (::setxattr(file.c_str(), "trusted.notes", "system", 6, 0) != 0) {
        GTEST_SKIP() << "cannot set trusted.* here (needs root): " << std::strerror(errno);
    }

    EXPECT_EQ(ListOrFail(file), Entries{});
    EXPECT_FALSE(StreamExists(file, ":notes"));
    EXPECT_FALSE(ReadStream(file, ":notes").ok());

    EXPECT_WRITTEN(file, ":notes", "mine");
    // The whole name after the colon goes behind the "user." prefix, so this is
    // user.trusted.notes. Taking it for a full attribute name would overwrite the system's value
    // and later delete it.
    EXPECT_WRITTEN(file, ":trusted.notes", "also mine");
    EXPECT_EQ(ListOrFail(file), (Entries{{":notes", 4}, {":trusted.notes", 9}}));
    EXPECT_TRUE(DeleteNamedStream(file, ":notes").ok());
    EXPECT_TRUE(DeleteNamedStream(file, ":trusted.notes").ok());

    // Larger than the 6 bytes expected, so a longer value would show in the returned length. The
    // value is stored without a final NUL, hence the explicit length when the string is built.
    char value[16] = {};
    ASSERT_EQ(::getxattr(file.c_str(), "trusted.notes", value, sizeof value), 6);
    EXPECT_EQ(std::string(value, 6), "system");
}

TEST_P(SystemNamespaceVolume, FileNameWithAColonIsNeverSplit) {
    // Outside ntfs-3g's stream paths a colon is an ordinary file-name byte.
    const std::string file = path("a:b.txt");
    EXPECT_WRITTEN(file, "", "main");
    EXPECT_WRITTEN(file, ":notes", "n");
    EXPECT_EQ(ListOrFail(file), (Entries{{":notes", 1}}));
    // File "a" and stream ":b.txt" put together spell the name of the existing file "a:b.txt". A
    // lookup that simply joined the two would find it.
    EXPECT_FALSE(StreamExists(path("a"), ":b.txt"));
    EXPECT_EQ(SlurpFile(file), "main");
}

INSTANTIATE_TEST_SUITE_P(Bed, SystemNamespaceVolume, testing::Values(Volume::Ext4, Volume::Tmpfs), VolumeLabel);

// ---- volumes with one trait each -------------------------------------------

TEST(NtfsStreamPaths, StreamBeyondTheAttributeLimitIsWrittenAndReadBack) {
    std::string folder;
    QUORVENT_NEED_VOLUME(folder, Volume::NtfsWindows);
    const std::string file = folder + "/big.txt";
    // 204807 bytes, far beyond the 64 KiB of an attribute value. The odd 7 bytes leave a partial
    // last piece for code that copies in blocks.
    std::string value(200 * 1024 + 7, '\0');
    // 131 is odd, so i * 131 % 256 runs through all 256 byte values, zero included, before it
    // repeats: 0, 131, 6, 137 and so on. Text handling or a stop at a zero byte would show.
    for (std::size_t i = 0; i < value.size(); ++i) value[i] = static_cast<char>(i * 131 % 256);

    EXPECT_WRITTEN(file, ":big", value);
    EXPECT_EQ(ReadOrFail(file, ":big"), value);
    // The listing must give the full size as well. The cast is there because braces do not allow
    // narrowing from size_t.
    EXPECT_EQ(ListOrFail(file), (Entries{{":big", static_cast<std::uint32_t>(value.size())}}));
    EXPECT_WRITTEN(file, ":big", "small now");
    EXPECT_EQ(ReadOrFail(file, ":big"), "small now");
}

// The file and its stream ":one" must already be on the volume, since a test cannot create
// anything here.
TEST(ReadOnlyVolume, ReadsButEveryWriteFailsWithAnError) {
    std::string root;
    QUORVENT_NEED_VOLUME(root, Volume::NtfsReadOnly);
    const std::string file = root + "/ro.txt";
    EXPECT_EQ(ReadOrFail(file, ""), "read only\n");
    EXPECT_EQ(ListOrFail(file), (Entries{{":one", 4}}));
    EXPECT_EQ(ReadOrFail(file, ":one"), "one\n");

    // Covers the main stream, a stream that exists and one that would be new. All three must give
    // EROFS and name their own path.
    for (const char* stream : {"", ":one", ":new"}) {
        const Status status = WriteStream(file, stream, "changed");
        ASSERT_FALSE(status.ok()) << stream;
        EXPECT_EQ(status.error().code, EROFS) << stream;
        EXPECT_EQ(status.error().path, file + stream);
    }
    EXPECT_FALSE(DeleteNamedStream(file, ":one").ok());
    EXPECT_FALSE(WriteStream(root + "/new.txt", "", "x").ok());
    // Read again after the refused writes and the refused deletion to show that neither stream has
    // changed.
    EXPECT_EQ(ReadOrFail(file, ""), "read only\n");
    EXPECT_EQ(ReadOrFail(file, ":one"), "one\n");
}

TEST(FullVolume, WriteThatDoesNotFitIsAnError) {
    std::string folder;
    QUORVENT_NEED_VOLUME(folder, Volume::NtfsFull);
    const std::string file = folder + "/doc.txt";
    EXPECT_WRITTEN(file, "", "main");
    // 8 MiB has to be more than the volume can hold; on a larger volume both writes would succeed
    // and the test would fail.
    const std::string tooBig(8 * 1024 * 1024, 'f');

    const Status mainStream = WriteStream(file, "", tooBig);
    ASSERT_FALSE(mainStream.ok());
    EXPECT_EQ(mainStream.error().code, ENOSPC);
    EXPECT_EQ(mainStream.error().path, file);
    // Succeeds only if the failed write gave back the space it had taken. It also leaves a small
    // file for the named stream that follows.
    EXPECT_WRITTEN(file, "", "main");  // room again

    const Status named = WriteStream(file, ":notes", tooBig);
    ASSERT_FALSE(named.ok());
    EXPECT_EQ(named.error().code, ENOSPC);
    EXPECT_EQ(named.error().path, file + ":notes");

    // With an error_code remove_all reports a failure instead of throwing, so trouble in the
    // cleanup does not fail the test.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);  // leave the tiny volume empty for others
}

}  // namespace
}  // namespace quorvent::platform
