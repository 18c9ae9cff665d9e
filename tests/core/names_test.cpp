// Tests of stream-name equality, reserved names, forbidden characters and the multibyte-aware searches.
#include "core/names.h"

#include <gtest/gtest.h>

#include "support/reserved_names.h"

namespace quorvent::core {
namespace {

using namespace std::string_literals;

// Pins down how stream and file names are compared and searched as raw bytes under a given code
// page. NamesEqual and the reserved names take no code page and fold ASCII letters byte by byte.
// The validity check, IsTrailByte, FindMultibyte and FileNamePart take one, because the second
// byte of a double-byte character can look like a backslash, a bar or a letter. The same bytes
// therefore appear under several code pages with different results, and most tables feed a
// parameterised test that makes one call per case.
const CodePage kSjis(932);
const CodePage kGbk(936);
const CodePage kUtf8(CodePage::kUtf8);
const CodePage kLatin(1252);

// Shift-JIS characters whose trail byte is an ASCII byte. The literals are
// split so that no hex escape swallows the letter after it.
const std::string kHyou = "\x95\x5C";   // trail byte is '\'
// Under 1252 or UTF-8 the second byte counts as a real bar, which makes the same two bytes an
// invalid name there.
const std::string kPo = "\x83\x7C";     // trail byte is '|'
const std::string kSjisA = "\x83\x41";  // trail byte is 'A'
const std::string kSjisa = "\x83\x61";  // the same lead, trail byte 'a'

struct EqualityCase {
    std::string a;
    std::string b;
    bool equal;
};

class NamesEqualTest : public ::testing::TestWithParam<EqualityCase> {};

// Each pair is compared both ways round, so a comparison that looks only as far as its first
// argument's length is caught by ":note" and ":notes".
TEST_P(NamesEqualTest, BothOrders) {
    EXPECT_EQ(NamesEqual(GetParam().a, GetParam().b), GetParam().equal) << GetParam().a << " / " << GetParam().b;
    EXPECT_EQ(NamesEqual(GetParam().b, GetParam().a), GetParam().equal);
}

// '@' and '`', and '[' and '{', are 0x20 apart just as 'A' and 'a' are, but lie right outside the
// letters, so folding by that bit alone would wrongly make them equal. The name with a zero byte
// at its end shows that the full length is compared, not the text up to the first zero.
INSTANTIATE_TEST_SUITE_P(
    Cases, NamesEqualTest,
    ::testing::Values(
        EqualityCase{":Notes", ":notes", true}, EqualityCase{":NOTES", ":notes", true}, EqualityCase{"", "", true},
        EqualityCase{":" + kSjisA, ":" + kSjisa, true},  // the folding ignores multibyte
        EqualityCase{":note", ":notes", false}, EqualityCase{":notes", ":notes"s + '\0', false},
        EqualityCase{":" + kSjisA, ":A", false}, EqualityCase{"@", "`", false},  // 0x40 / 0x60: not letters
        EqualityCase{"[", "{", false}, EqualityCase{"\xC4", "\xE4", false},  // Latin letters beyond ASCII do not fold
        EqualityCase{":notes", ":notez", false}));

TEST(ReservedStreamNames, AreTheFourInOrder) {
    const auto& names = ReservedStreamNames();
    EXPECT_EQ(names[0], testhelp::kFirstReserved);
    EXPECT_EQ(names[1], testhelp::kSecondReserved);
    EXPECT_EQ(names[2], testhelp::kThirdReserved);
    EXPECT_EQ(names[3], testhelp::kFourthReserved);
    // These two checks do not use the helper's constants, so a slip made alike in both lists would
    // still show. Index 0 is the colon, and the control byte follows it.
    EXPECT_EQ(names[0][1], '\x05');
    EXPECT_EQ(names[0].size(), 28u);
}

TEST(IsReservedStreamName, MatchesUnderNameEquality) {
    for (const std::string& name : ReservedStreamNames()) {
        EXPECT_TRUE(IsReservedStreamName(name)) << name;
        // The colon belongs to the name and the whole name must match: taking one byte from the
        // front or adding one at the end makes it an ordinary name.
        EXPECT_FALSE(IsReservedStreamName(name.substr(1))) << "without colon: " << name;
        EXPECT_FALSE(IsReservedStreamName(name + "x")) << name;
    }
    EXPECT_TRUE(IsReservedStreamName(":\x05"s + "SUMMARYinformation"));
    EXPECT_TRUE(IsReservedStreamName(":{4C8CC155-6C1E-11D1-8E41-00C04FB9386D}"));
    // Without the control byte after the colon this is a name a user may have chosen, so it must
    // not count as reserved.
    EXPECT_FALSE(IsReservedStreamName(":SummaryInformation"));
    EXPECT_FALSE(IsReservedStreamName(":"));
    EXPECT_FALSE(IsReservedStreamName(""));
}

TEST(IsNamedStreamName, AColonThenBytesWithoutZeroAndWhereRefusedWithoutColon) {
    constexpr auto kPart = SecondColon::PartOfName;
    constexpr auto kRefused = SecondColon::Refused;
    // Slashes, dots and bytes above ASCII all pass here; this check is much looser than
    // IsValidBareName, which refuses a slash.
    for (const std::string& name : {":a"s, ":notes"s, testhelp::kThirdReserved, ":a/b"s, ":.."s, ":\xFF"s}) {
        EXPECT_TRUE(IsNamedStreamName(name, kPart)) << name;
        EXPECT_TRUE(IsNamedStreamName(name, kRefused)) << name;
    }
    // The first colon is the mandatory prefix, so it is the one after it that decides. "::" is a
    // stream named ":" where a colon may be part of a name, and is refused otherwise.
    for (const std::string& name : {"::"s, "::$DATA"s, ":a:"s, ":a:$DATA"s}) {
        EXPECT_TRUE(IsNamedStreamName(name, kPart)) << name;
        EXPECT_FALSE(IsNamedStreamName(name, kRefused)) << name;
    }
    // At least one byte must follow the leading colon. The s suffix keeps the embedded zeros:
    // ":a\0b"s has four bytes, while a plain literal would end after ":a" and pass as a good name.
    for (const std::string& name : {""s, ":"s, "a"s, "a:b"s, ":a\0b"s, ":\0"s, "\0:a"s}) {
        // PrintToString makes the zero bytes visible in a failure message.
        EXPECT_FALSE(IsNamedStreamName(name, kPart)) << testing::PrintToString(name);
        EXPECT_FALSE(IsNamedStreamName(name, kRefused)) << testing::PrintToString(name);
    }
}

class ForbiddenCharacter : public ::testing::TestWithParam<char> {};

TEST_P(ForbiddenCharacter, InvalidWhereverItStands) {
    const std::string c(1, GetParam());
    for (const CodePage& cp : {kSjis, kGbk, kUtf8, kLatin}) {
        // The last two names put the character next to a double-byte one, where a wrong pairing
        // could hide it. They tell something only under the double-byte code pages, since
        // elsewhere the trail byte of kHyou or kPo is itself a forbidden character.
        for (const std::string& name : {c, c + "abc", "ab" + c + "cd", "abc" + c, kHyou + c, c + kPo}) {
            EXPECT_FALSE(IsValidBareName(name, cp)) << "cp " << cp.id() << ": " << name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Nine, ForbiddenCharacter, ::testing::Values(':', '/', '\\', '*', '?', '<', '>', '|', '"'));

// The code page is kept as a number and made into a CodePage in the test body.
struct BareNameCase {
    std::string name;
    unsigned codePage;
    bool valid;
};

class BareNameTest : public ::testing::TestWithParam<BareNameCase> {};

TEST_P(BareNameTest, Validity) {
    EXPECT_EQ(IsValidBareName(GetParam().name, CodePage(GetParam().codePage)), GetParam().valid)
        << "cp " << GetParam().codePage << ": " << GetParam().name;
}

// An empty bare name is valid. For the runs in 932, 81 81 5C reads as one pair and then a lone
// backslash, so it is invalid, while 81 81 81 5C reads as two pairs with the backslash byte inside
// the second, so it is valid.
INSTANTIATE_TEST_SUITE_P(Cases, BareNameTest,
                         ::testing::Values(BareNameCase{"", 932, true}, BareNameCase{"notes", 1252, true},
                                           BareNameCase{"a b.c-d_e", 65001, true},
                                           BareNameCase{"\xE6\x97\xA5\xE6\x9C\xAC", 65001, true},  // UTF-8 text
                                           // trail bytes equal to '\' and '|'
                                           BareNameCase{kHyou, 932, true}, BareNameCase{kPo, 932, true},
                                           BareNameCase{"a" + kHyou + kPo + "b", 932, true},
                                           BareNameCase{kHyou, 65001, false}, BareNameCase{kPo, 1252, false},
                                           BareNameCase{"\x81\x7C", 936, true},
                                           // a run of lead bytes pairs up from its start
                                           BareNameCase{"\x81\x81\x5C", 932, false},
                                           BareNameCase{"\x81\x81\x81\x5C", 932, true},
                                           // a lead byte that ends the name stands alone
                                           BareNameCase{"a\x81", 932, true}, BareNameCase{"\\\x81", 932, false}));

struct TrailCase {
    std::string text;
    std::size_t index;
    unsigned codePage;
    bool trail;
};

class IsTrailByteTest : public ::testing::TestWithParam<TrailCase> {};

// A byte is a trail byte when the run of lead bytes right before it has an odd length. It cannot
// be told from the one byte before it, because a lead byte value may itself be a trail.
TEST_P(IsTrailByteTest, ByRunOfLeadBytes) {
    EXPECT_EQ(IsTrailByte(GetParam().text, GetParam().index, CodePage(GetParam().codePage)), GetParam().trail);
}

// Before 5C stand two, three and four 81 bytes in turn, giving false, true, false. With A0 81 5C
// the run is only 81 in 932, so 5C is a trail, but A0 81 in 936, so it is not.
INSTANTIATE_TEST_SUITE_P(
    Cases, IsTrailByteTest,
    ::testing::Values(TrailCase{kHyou, 0, 932, false}, TrailCase{kHyou, 1, 932, true}, TrailCase{kHyou, 1, 1252, false},
                      TrailCase{kHyou, 1, 65001, false}, TrailCase{"a" + kHyou, 2, 932, true},
                      TrailCase{"\x81\x81\x5C", 1, 932, true}, TrailCase{"\x81\x81\x5C", 2, 932, false},
                      TrailCase{"\x81\x81\x81\x5C", 3, 932, true}, TrailCase{"\x81\x81\x81\x81\x5C", 4, 932, false},
                      // 0xA0 leads in 936 but not in 932 (half-width katakana range)
                      TrailCase{"\xA0\x81\x5C", 2, 932, true}, TrailCase{"\xA0\x81\x5C", 2, 936, false},
                      TrailCase{kHyou, 2, 932, false}));  // past the end

// The place is a byte offset, not a count of characters, and npos when nothing is found.
struct FindCase {
    std::string text;
    std::string needle;
    unsigned codePage;
    std::size_t at;
};

class FindMultibyteTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(FindMultibyteTest, SkipsTrailBytes) {
    EXPECT_EQ(FindMultibyte(GetParam().text, GetParam().needle, CodePage(GetParam().codePage)), GetParam().at);
}

constexpr std::size_t npos = std::string_view::npos;

// A match may not start on a trail byte: in kHyou + "ab" the bytes of "\a" do stand at offset 1,
// yet 932 finds nothing. An empty needle is found at 0.
INSTANTIATE_TEST_SUITE_P(Cases, FindMultibyteTest,
                         ::testing::Values(FindCase{kHyou + "\\", "\\", 932, 2}, FindCase{kHyou + "\\", "\\", 1252, 1},
                                           FindCase{kHyou, "\\", 932, npos}, FindCase{"\x81\x81:", ":", 932, 2},
                                           FindCase{kHyou + "ab", "\\a", 932, npos},
                                           FindCase{"x" + kHyou + "ab", "ab", 932, 3},
                                           FindCase{"abc", "abcd", 932, npos}, FindCase{"abc", "", 932, 0}));

// Each byte of delimiters counts on its own, so with "\:" either a backslash or a colon ends the
// directory part.
struct FileNameCase {
    std::string path;
    std::string delimiters;
    unsigned codePage;
    std::string expected;
};

class FileNamePartTest : public ::testing::TestWithParam<FileNameCase> {};

TEST_P(FileNamePartTest, AfterLastDelimiter) {
    EXPECT_EQ(FileNamePart(GetParam().path, GetParam().delimiters, CodePage(GetParam().codePage)), GetParam().expected);
}

// With no delimiter the whole path comes back, and with one at the very end an empty name. In the
// path that ends in kHyou the last backslash byte is a trail, so the cut is made at the one before
// it; under 1252 the same kind of byte does cut, leaving ".txt".
INSTANTIATE_TEST_SUITE_P(Cases, FileNamePartTest,
                         ::testing::Values(FileNameCase{"C:\\docs\\a.txt", "\\:", 932, "a.txt"},
                                           FileNameCase{"C:a.txt", "\\:", 932, "a.txt"},
                                           FileNameCase{"a.txt", "\\:", 932, "a.txt"},
                                           FileNameCase{"C:\\docs\\", "\\:", 932, ""}, FileNameCase{"", "\\:", 932, ""},
                                           FileNameCase{"C:\\docs\\" + kHyou + ".txt", "\\:", 932, kHyou + ".txt"},
                                           FileNameCase{"C:\\" + kHyou + "\\" + kHyou, "\\:", 932, kHyou},
                                           FileNameCase{"C:\\docs\\" + kHyou + ".txt", "\\:", 1252, ".txt"},
                                           FileNameCase{"/home/u/x:y.txt", "/", 65001, "x:y.txt"},
                                           FileNameCase{"dir\\\x81", "\\:", 932, "\x81"}));

}  // namespace
}  // namespace quorvent::core
