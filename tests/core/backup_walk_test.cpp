// Tests of the backup-format walk that lists a file's named streams.
#include "core/backup_walk.h"

#include <gtest/gtest.h>

#include "memory_backup_reader.h"

namespace quorvent::core {
namespace {

using testing::BackupImage;
using testing::BuildImage;
using testing::kBackupAlternateData;
using testing::kBackupData;
using testing::kBackupEaData;
using testing::kBackupSparseBlock;
using testing::MemoryBackupReader;
using testing::RawName;
using testing::StreamRecord;

// ASCII units as bytes, anything else as '?', like a code page's default
// character.
std::string AsciiNarrow(std::u16string_view units) {
    std::string out;
    for (char16_t u : units) {
        out.push_back(u < 0x80 ? static_cast<char>(u) : '?');
    }
    return out;
}

std::vector<StreamEntry> Walk(BackupImage image) {
    MemoryBackupReader reader(std::move(image));
    return WalkBackupStreams(reader, AsciiNarrow);
}

StreamRecord MainData(std::string data) { return StreamRecord{kBackupData, u"", std::move(data), {}, {}}; }

StreamRecord Named(std::u16string bare, std::string data) {
    return StreamRecord{kBackupAlternateData, RawName(bare), std::move(data), {}, {}};
}

struct WalkCase {
    const char* label;
    std::vector<StreamRecord> records;
    std::vector<StreamEntry> expected;
};

class WalkListsNames : public ::testing::TestWithParam<WalkCase> {};

TEST_P(WalkListsNames, FromWholeImage) { EXPECT_EQ(Walk(BuildImage(GetParam().records)), GetParam().expected); }

const std::u16string k254(254, u'n');
const std::u16string k255(255, u'm');

INSTANTIATE_TEST_SUITE_P(
    Cases, WalkListsNames,
    ::testing::Values(
        WalkCase{"EmptyImage", {}, {}}, WalkCase{"OnlyMainData", {MainData("hello")}, {}},
        WalkCase{"PlatformOrderKept",
                 {MainData("main"), Named(u"b", "bb"), Named(u"A", ""), Named(u"c", "ccc")},
                 {{":b", 2}, {":A", 0}, {":c", 3}}},
        // The data of :first looks like a header naming ":bogus"; only a
        // skip over it keeps that out of the list.
        WalkCase{"DataIsSkipped",
                 {Named(u"first",
                        [] {
                            std::string fake;
                            for (unsigned char b : BuildImage({Named(u"bogus", "")}).bytes) {
                                fake.push_back(static_cast<char>(b));
                            }
                            return fake;
                        }()),
                  Named(u"second", "x")},
                 {{":first", 44}, {":second", 1}}},
        WalkCase{
            "NamelessHeaderBetween", {Named(u"a", "1"), MainData("22"), Named(u"b", "333")}, {{":a", 1}, {":b", 3}}},
        WalkCase{
            "OtherIdsWithNames",
            {StreamRecord{kBackupData, u":d:$DATA", "1", {}, {}}, StreamRecord{kBackupEaData, u":ea:$X", "22", {}, {}},
             StreamRecord{kBackupSparseBlock, u":s:$DATA", "", {}, {}},
             StreamRecord{77, u":odd:$DATA", "4444", {}, {}}},
            {{":d", 1}, {":ea", 2}, {":s", 0}, {":odd", 4}}},
        WalkCase{"NoSecondColonGivesLoneColon", {StreamRecord{kBackupAlternateData, u":abc", "", {}, {}}}, {{":", 0}}},
        WalkCase{
            "NameEndsAtFirstZeroUnit",
            {StreamRecord{kBackupAlternateData, std::u16string(u":ab\0cd:$DATA", 12), "", {}, {}}, Named(u"next", "")},
            {{":", 0}, {":next", 0}}},
        WalkCase{"OnlyFirstColonAfterTheLeadingOneCuts",
                 {StreamRecord{kBackupAlternateData, u":a:b:$DATA", "", {}, {}}},
                 {{":a", 0}}},
        WalkCase{"BareNamesOf254And255Units",
                 {Named(k254, "a"), Named(k255, "bb"), Named(u"after", "")},
                 {{":" + std::string(254, 'n'), 1}, {":" + std::string(255, 'm'), 2}, {":after", 0}}},
        WalkCase{
            "SizeLow32Bits",
            {StreamRecord{kBackupAlternateData, RawName(u"big"), "abcde", 0x1'0000'0005ULL, {}}, Named(u"next", "")},
            {{":big", 5}, {":next", 0}}},
        // An odd name size: the last byte pairs with a zero into one unit.
        WalkCase{"OddNameSize", {StreamRecord{kBackupAlternateData, u":ab:", "", {}, 7}}, {{":ab", 0}}}),
    [](const ::testing::TestParamInfo<WalkCase>& info) { return std::string(info.param.label); });

TEST(WalkBackupStreams, ReadsTheLongestNameInOneReadOfItsSize) {
    MemoryBackupReader reader(BuildImage({Named(k255, "")}));
    const auto list = WalkBackupStreams(reader, AsciiNarrow);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].name.size(), 256u);
    // header, the 262-unit raw name, then the header read that finds the end
    EXPECT_EQ(reader.readSizes, (std::vector<std::uint32_t>{20, 524, 20}));
}

// Only a size above zero, read as signed, asks for a skip: a negative one
// does not, so the next header follows at once.
TEST(WalkBackupStreams, SkipsOnlyPositiveSizes) {
    MemoryBackupReader reader(BuildImage({
        Named(u"data", "xyz"),
        Named(u"empty", ""),
        StreamRecord{kBackupAlternateData, RawName(u"negative"), "", 0xFFFF'FFFF'FFFF'FFFFULL, {}},
        Named(u"last", ""),
    }));
    const auto list = WalkBackupStreams(reader, AsciiNarrow);
    EXPECT_EQ(list, (std::vector<StreamEntry>{{":data", 3}, {":empty", 0}, {":negative", 0xFFFF'FFFFu}, {":last", 0}}));
    EXPECT_EQ(reader.skips, 1);
}

// Where a stream's bytes run out, the walk stops and keeps what it listed.
struct CutCase {
    const char* label;
    std::size_t cutFromEnd;  // bytes dropped from the end of the image below
    std::size_t listedBeforeCut;
};

class WalkStopsWhenBytesRunOut : public ::testing::TestWithParam<CutCase> {};

// :one (20 + 20 bytes of name + 1 data), :two (20 + 20 + 2), :three (20 + 24 + 0)
TEST_P(WalkStopsWhenBytesRunOut, KeepsWhatWasListed) {
    BackupImage image = BuildImage({Named(u"one", "1"), Named(u"two", "22"), Named(u"three", "")});
    image.cutAt(image.bytes.size() - GetParam().cutFromEnd);
    const std::vector<StreamEntry> all{{":one", 1}, {":two", 2}, {":three", 0}};
    const auto list = Walk(image);
    EXPECT_EQ(list, std::vector<StreamEntry>(all.begin(), all.begin() + GetParam().listedBeforeCut));
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkStopsWhenBytesRunOut,
                         ::testing::Values(CutCase{"Nothing", 0, 3}, CutCase{"InTheLastName", 1, 2},
                                           CutCase{"RightAfterTheLastHeader", 24, 2},
                                           CutCase{"InTheLastHeader", 24 + 7, 2}, CutCase{"InTheSecondData", 44 + 1, 2},
                                           CutCase{"InTheSecondName", 44 + 2 + 5, 1}),
                         [](const ::testing::TestParamInfo<CutCase>& info) { return std::string(info.param.label); });

struct FailCase {
    const char* label;
    std::size_t failAt;
    std::size_t listedBeforeFailure;
};

class WalkStopsWhenAReadFails : public ::testing::TestWithParam<FailCase> {};

TEST_P(WalkStopsWhenAReadFails, KeepsWhatWasListed) {
    MemoryBackupReader reader(BuildImage({Named(u"one", "1"), Named(u"two", "22"), Named(u"three", "")}));
    reader.failReadsReaching(GetParam().failAt);
    const std::vector<StreamEntry> all{{":one", 1}, {":two", 2}, {":three", 0}};
    const auto list = WalkBackupStreams(reader, AsciiNarrow);
    EXPECT_EQ(list, std::vector<StreamEntry>(all.begin(), all.begin() + GetParam().listedBeforeFailure));
}

INSTANTIATE_TEST_SUITE_P(Cases, WalkStopsWhenAReadFails,
                         ::testing::Values(FailCase{"FirstHeader", 0, 0}, FailCase{"FirstName", 25, 0},
                                           FailCase{"SecondHeader", 41 + 19, 1}, FailCase{"ThirdName", 41 + 42 + 20, 2},
                                           FailCase{"AfterTheEnd", 41 + 42 + 44, 3}),
                         [](const ::testing::TestParamInfo<FailCase>& info) { return std::string(info.param.label); });

// A header read that delivers only part of a header ends the walk, even when
// the reader would deliver more afterwards: decoding the part together with
// what the buffer held before would invent a stream.
TEST(WalkBackupStreams, ShortHeaderReadEndsTheWalk) {
    MemoryBackupReader reader(BuildImage({Named(u"one", "1"), Named(u"two", "22"), Named(u"three", "")}));
    reader.shortReadAt(41 + 10);
    EXPECT_EQ(WalkBackupStreams(reader, AsciiNarrow), (std::vector<StreamEntry>{{":one", 1}}));
}

// A header that claims a name far longer than the bytes behind it ends the
// walk without first making room for the claim.
TEST(WalkBackupStreams, NameSizeBeyondTheBytesStops) {
    const auto list = Walk(BuildImage({
        Named(u"kept", "k"),
        StreamRecord{kBackupAlternateData, RawName(u"liar"), "", {}, 0xFFFF'FFF0u},
        Named(u"never", ""),
    }));
    EXPECT_EQ(list, (std::vector<StreamEntry>{{":kept", 1}}));
}

TEST(WalkBackupStreams, FailedConversionIsListedAsEmptyName) {
    MemoryBackupReader reader(BuildImage({Named(u"lost", "abcd"), Named(u"kept", "")}));
    const auto failOnFirst = [calls = 0](std::u16string_view units) mutable {
        return ++calls == 1 ? std::string() : AsciiNarrow(units);
    };
    EXPECT_EQ(WalkBackupStreams(reader, failOnFirst), (std::vector<StreamEntry>{{"", 4}, {":kept", 0}}));
}

TEST(WalkBackupStreams, ConverterSeesUnitsUpToTheFirstZero) {
    MemoryBackupReader reader(BuildImage({
        StreamRecord{kBackupAlternateData, std::u16string(u":x\0y", 4), "", {}, {}},
        Named(k255, ""),
    }));
    std::vector<std::u16string> seen;
    WalkBackupStreams(reader, [&seen](std::u16string_view units) {
        seen.emplace_back(units);
        return AsciiNarrow(units);
    });
    EXPECT_EQ(seen, (std::vector<std::u16string>{u":x", RawName(k255)}));
}

}  // namespace
}  // namespace quorvent::core
