// Tests of the page order of an opened file's streams: sorting and reserved streams last.
#include "core/ordering.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/reserved_names.h"

namespace quorvent::core {
namespace {

using namespace std::string_literals;

using testhelp::kFirstReserved;
using testhelp::kFourthReserved;
using testhelp::kSecondReserved;
using testhelp::kThirdReserved;

// Checks how an opened file's streams are put in order: a comparison that ignores ASCII case, a
// stable sort that takes the comparison as an argument, and a step that moves reserved names to
// the end, first each alone and then together in OrderStreamNames. Entries numbers its names
// through the size field, so a test can see where an entry came from even when names are equal.
// Names drops the sizes again where only the order matters.
std::vector<StreamEntry> Entries(const std::vector<std::string>& names) {
    std::vector<StreamEntry> list;
    std::uint32_t size = 0;
    for (const std::string& name : names) {
        list.push_back({name, size++});  // sizes tell equal names apart and must travel along
    }
    return list;
}

std::vector<std::string> Names(const std::vector<StreamEntry>& list) {
    std::vector<std::string> names;
    for (const StreamEntry& e : list) {
        names.push_back(e.name);
    }
    return names;
}

TEST(CompareIgnoringAsciiCase, Signs) {
    struct Case {
        std::string a, b;
        int sign;
    };
    // Folding to upper case would turn the '_' case round, as 'A' (0x41) lies below 0x5F. A name
    // that is the start of another comes first, and the last case shows that a trail byte is
    // folded like any letter.
    const Case cases[] = {
        {":A", ":b", -1},
        {":a", ":A", 0},
        {":a", ":ab", -1},
        {"", "", 0},
        {"", "a", -1},
        {"\x05", "a", -1},
        {"_", "a", -1},    // folds onto lower case: '_' (0x5F) sorts before 'a'
        {"\xE0", "z", 1},  // bytes compare unsigned
        {"\x81\x41", "\x81\x61", 0},
    };
    for (const Case& c : cases) {
        const int r = CompareIgnoringAsciiCase(c.a, c.b);
        const int back = CompareIgnoringAsciiCase(c.b, c.a);
        // Only the sign of the result is promised, so it is reduced to -1, 0 or 1 before
        // comparing. The swapped call must give the opposite sign, which a sort relies on.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " / " << c.b;
        EXPECT_EQ((back > 0) - (back < 0), -c.sign) << c.b << " / " << c.a;
    }
}

TEST(SortStreamNames, AscendingIgnoringCase) {
    auto list = Entries({":b", ":A", ":c"});
    SortStreamNames(list, CompareIgnoringAsciiCase);
    EXPECT_EQ(list, (std::vector<StreamEntry>{{":A", 1}, {":b", 0}, {":c", 2}}));
}

// Long enough that a sort which is stable only for short ranges shows it.
TEST(SortStreamNames, EqualNamesKeepTheirOrder) {
    std::vector<std::string> names;
    for (int i = 0; i < 48; ++i) {
        // Ignoring case there are just three names, each 16 times among the 48 entries, in mixed
        // spellings.
        names.push_back(std::vector<std::string>{":x", ":B", ":a", ":b", ":A", ":X"}[i % 6]);
    }
    auto list = Entries(names);
    SortStreamNames(list, CompareIgnoringAsciiCase);
    ASSERT_EQ(list.size(), names.size());
    for (std::size_t i = 1; i < list.size(); ++i) {
        const int order = CompareIgnoringAsciiCase(list[i - 1].name, list[i].name);
        EXPECT_LE(order, 0) << i;
        // Sizes rise in input order, so if each neighbour within a group of equal names has the
        // larger size, the whole group kept its order. A strict rise also rules out an entry that
        // was doubled.
        if (order == 0) {
            EXPECT_LT(list[i - 1].size, list[i].size) << "equal names swapped at " << i;
        }
    }
}

TEST(SortStreamNames, ShortListsAreNotCompared) {
    // Counts comparisons, as a list of none or one must come back unchanged without a single call.
    int calls = 0;
    const NameCompare counting = [&calls](std::string_view a, std::string_view b) {
        ++calls;
        return CompareIgnoringAsciiCase(a, b);
    };
    std::vector<StreamEntry> empty;
    auto one = Entries({":z"});
    SortStreamNames(empty, counting);
    SortStreamNames(one, counting);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(one, Entries({":z"}));
}

// The label becomes the test's name, so it must be unique in the table and hold no spaces.
struct MoveCase {
    const char* label;
    std::vector<std::string> in;
    std::vector<std::string> out;
};

class MoveReservedToEndTest : public ::testing::TestWithParam<MoveCase> {};

TEST_P(MoveReservedToEndTest, Order) {
    auto list = Entries(GetParam().in);
    MoveReservedToEnd(list);
    EXPECT_EQ(Names(list), GetParam().out);
    // every entry keeps its size
    const auto original = Entries(GetParam().in);
    // The list was changed in place, so the originals are built anew. Entries compare by name and
    // size together, so a name moved without its size is not found.
    for (const StreamEntry& e : list) {
        EXPECT_NE(std::find(original.begin(), original.end(), e), original.end()) << e.name;
    }
}

// The outcome is that of taking the reserved names from fourth to first and moving each one found
// to the end. Four in a row go 1234, 1243, 1432, 4321, so the first reserved name ends up last.
// All other names keep their order among themselves.
INSTANTIATE_TEST_SUITE_P(
    Cases, MoveReservedToEndTest,
    ::testing::Values(
        MoveCase{"Empty", {}, {}}, MoveCase{"NoneReserved", {":a", ":b"}, {":a", ":b"}},
        MoveCase{"OnlyOneReserved", {kThirdReserved}, {kThirdReserved}},
        MoveCase{"OneReservedFirst", {kFourthReserved, ":a", ":b"}, {":a", ":b", kFourthReserved}},
        MoveCase{"AlreadyLast", {":a", kThirdReserved}, {":a", kThirdReserved}},
        // worked by hand: n=2 moves :Summ onto itself, n=0 moves :Doc behind it
        MoveCase{"TwoEndReversed", {kFirstReserved, ":a", kThirdReserved}, {":a", kThirdReserved, kFirstReserved}},
        MoveCase{"Interleaved",
                 {":a", kFirstReserved, ":b", kThirdReserved, ":c"},
                 {":a", ":b", ":c", kThirdReserved, kFirstReserved}},
        MoveCase{"AllFourReversed",
                 {kFirstReserved, kSecondReserved, kThirdReserved, kFourthReserved},
                 {kFourthReserved, kThirdReserved, kSecondReserved, kFirstReserved}},
        MoveCase{"OtherCaseCounts", {":\x05summaryinformation"s, ":z"}, {":z", ":\x05summaryinformation"s}},
        MoveCase{"NoColonDoesNotCount", {kThirdReserved.substr(1), ":z"}, {kThirdReserved.substr(1), ":z"}}),
    [](const ::testing::TestParamInfo<MoveCase>& info) { return std::string(info.param.label); });

TEST(OrderStreamNames, SortedThenReservedLastThirdBeforeFirst) {
    // The sort has to come before the move. The first reserved name has the byte 0x05 after its
    // colon, which sorts below any letter, so a sort done last would bring it back to the front.
    auto list = Entries({kThirdReserved, ":b", kFirstReserved, ":A", ":c"});
    OrderStreamNames(list, CompareIgnoringAsciiCase);
    EXPECT_EQ(Names(list), (std::vector<std::string>{":A", ":b", ":c", kThirdReserved, kFirstReserved}));
}

}  // namespace
}  // namespace quorvent::core
