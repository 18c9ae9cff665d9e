// Tests of the literal search, line counting, line-break survey and the
// hex dump's positions.
#include "core/search.h"

#include <gtest/gtest.h>

#include <cctype>
#include <vector>

#include "core/text.h"

namespace quorvent::core {
namespace {

using namespace std::string_literals;

// Checks the search side of the text view: literal matches forward and backward, the line an
// offset belongs to, the kind of line breaks in use, and the way between a byte and its digits in
// the hex dump. All positions are byte offsets, and a Match is a half-open range from begin to
// end. Starts collects a whole search by going on from the end of each match, so overlapping
// matches are left out, and the table and the long-text test both lean on it.
std::vector<std::size_t> Starts(const LiteralFinder& finder, std::string_view text) {
    std::vector<std::size_t> out;
    for (auto m = finder.next(text, 0); m; m = finder.next(text, m->end)) out.push_back(m->begin);
    return out;
}

struct FindCase {
    const char* label;
    std::string needle;
    bool matchCase;
    bool wholeWord;
    std::string text;
    std::vector<std::size_t> starts;
};

class LiteralFinderTest : public ::testing::TestWithParam<FindCase> {};

TEST_P(LiteralFinderTest, FindsEveryMatchForwardAndBack) {
    const FindCase& c = GetParam();
    const LiteralFinder finder(c.needle, c.matchCase, c.wholeWord);
    EXPECT_EQ(Starts(finder, c.text), c.starts);
    std::vector<std::size_t> back;
    // Going backward, each step asks for a match that ends no later than the last one began, and
    // inserting at the front restores rising order. The table holds no overlapping matches,
    // because the two directions may then differ: "aa" in "aaaaa" gives 0 and 2 forward but 1 and
    // 3 from the end.
    for (auto m = finder.previous(c.text, c.text.size()); m; m = finder.previous(c.text, m->begin))
        back.insert(back.begin(), m->begin);
    EXPECT_EQ(back, c.starts);
}

// An underscore counts as part of a word, so "cat_" is no match. A word boundary is wanted only
// where the needle itself has a word character: "end." matches in "end.x" but not in "xend.". The
// Japanese offsets count three bytes for each character.
INSTANTIATE_TEST_SUITE_P(
    Cases, LiteralFinderTest,
    ::testing::Values(FindCase{"CaseCounts", "Word", true, false, "word Word WORD", {5}},
                      FindCase{"CaseFolded", "Word", false, false, "word Word WORD", {0, 5, 10}},
                      FindCase{"WholeWord", "cat", false, true, "cat concat cats cat_ cat. (cat)", {0, 21, 27}},
                      FindCase{"WholeWordNeedleEndsInPunctuation", "end.", true, true, "end.x xend. end.", {0, 12}},
                      FindCase{"OneByte", "a", true, false, "banana", {1, 3, 5}},
                      FindCase{"AcrossCrLf", "x\r\ny", true, false, "x\r\ny\nx\r\ny", {0, 5}},
                      // No ASCII letter is folded into part of a multibyte
                      // character, and Japanese inside a run of Japanese is no
                      // whole word.
                      FindCase{"Japanese", "日本", false, false, "日本語と日本", {0, 12}},
                      FindCase{"JapaneseWholeWord", "日本", false, true, "日本語と 日本 ", {13}},
                      FindCase{"FoldLeavesHighBytes", "\xc3\xa9", false, false, "\xc3\x89\xc3\xa9", {2}},
                      FindCase{"NotThere", "zebra", false, false, "zebr ebra", {}},
                      FindCase{"LongerThanText", "abcdef", true, false, "abc", {}}),
    [](const auto& info) { return info.param.label; });

TEST(LiteralFinder, NextAndPreviousStartAtTheGivenPlace) {
    const LiteralFinder finder("ab", true, false);
    const std::string text = "ab ab ab";
    EXPECT_EQ(finder.next(text, 1), (Match{3, 5}));
    // At 7 only the final "b" is left, so a match that began earlier is not reported.
    EXPECT_EQ(finder.next(text, 7), std::nullopt);
    // The limit is where a match must end, so the "ab" that begins at 3 does not count.
    EXPECT_EQ(finder.previous(text, 3), (Match{0, 2}));
    EXPECT_EQ(finder.previous(text, 0), std::nullopt);
    // Going on from the end of a match: overlapping ones are not counted.
    EXPECT_EQ(Starts(LiteralFinder("aa", true, false), "aaaaa"), (std::vector<std::size_t>{0, 2}));
}

// Texts longer than the blocks the search looks at, with matches at every
// place in a block, across two blocks and at the very end, in both cases:
// every match a plain search finds, no other.
TEST(LiteralFinder, AgreesWithAPlainSearchOnLongTexts) {
    std::string text;
    // A fixed seed gives the same text on every run. The index comes from the higher bits, as the
    // low bits of such a generator repeat after a short cycle, and the unsigned overflow simply
    // wraps.
    for (unsigned n = 1; text.size() < 700; n = n * 1103515245u + 12345u) text += "abAB c\n"[(n >> 16) % 7];
    // Puts a match for "abba" on the last four bytes, where a search working in blocks could miss
    // it.
    text += "abba";
    for (const std::string& needle : {"ab"s, "abba"s, "aBa"s, "b c"s, "abcabcabc"s, "a"s}) {
        for (const bool matchCase : {true, false}) {
            const auto fold = [&](char c) { return matchCase ? c : static_cast<char>(std::tolower(c)); };
            std::vector<std::size_t> expected;
            for (std::size_t at = 0; at + needle.size() <= text.size();) {
                bool same = true;
                for (std::size_t i = 0; i < needle.size() && same; ++i) same = fold(text[at + i]) == fold(needle[i]);
                if (same) {
                    expected.push_back(at);
                    // Skips the whole match, as Starts does, so that both sides leave out the same
                    // overlaps.
                    at += needle.size();
                } else {
                    ++at;
                }
            }
            EXPECT_EQ(Starts(LiteralFinder(needle, matchCase, false), text), expected)
                << needle << (matchCase ? " (case counts)" : " (case folded)");
        }
    }
}

TEST(LineCounter, CountsEveryKindOfBreakOnce) {
    const std::string text = "a\r\nb\nc\rd\r\n\re";
    LineCounter lines(text);
    EXPECT_EQ(lines.lineOf(0), 0u);
    EXPECT_EQ(lines.lineOf(1), 0u);   // between CR and LF: still the first line
    EXPECT_EQ(lines.lineOf(3), 1u);   // b
    EXPECT_EQ(lines.lineOf(5), 2u);   // c
    EXPECT_EQ(lines.lineOf(7), 3u);   // d
    EXPECT_EQ(lines.lineOf(11), 5u);  // e, after CR LF and a lone CR
}

TEST(LineAround, StopsAtEitherBreak) {
    const std::string text = "one\r\ntwo\nthree";
    EXPECT_EQ(LineAround(text, 6), (Match{5, 8}));
    EXPECT_EQ(LineAround(text, 0), (Match{0, 3}));
    // The end of the text is a valid place to ask about and belongs to the last line, which has no
    // break after it.
    EXPECT_EQ(LineAround(text, text.size()), (Match{9, 14}));
}

TEST(SurveyLineBreaks, TellsEachKindAndMixes) {
    EXPECT_EQ(SurveyLineBreaks(""), LineBreakMix::None);
    EXPECT_EQ(SurveyLineBreaks("abc"), LineBreakMix::None);
    EXPECT_EQ(SurveyLineBreaks("a\nb\n"), LineBreakMix::Lf);
    EXPECT_EQ(SurveyLineBreaks("a\r\nb\r\n"), LineBreakMix::CrLf);
    EXPECT_EQ(SurveyLineBreaks("a\rb"), LineBreakMix::Cr);
    EXPECT_EQ(SurveyLineBreaks("a\r\nb\n"), LineBreakMix::Mixed);
    EXPECT_EQ(SurveyLineBreaks("a\rb\r\n"), LineBreakMix::Mixed);
    // The first CR is not followed by LF and counts alone, the second forms a CR LF, so two kinds
    // meet.
    EXPECT_EQ(SurveyLineBreaks("a\r\r\n"), LineBreakMix::Mixed);
}

// Cut at every place, into two pieces and into single bytes, a text is
// surveyed as it is whole: a CR LF split between pieces is still one.
TEST(LineBreakSurvey, PiecesCutAnywhereTellTheSameAsTheWhole) {
    for (const std::string text : {"a\r\nb\r\n", "a\nb\n", "a\rb\r", "a\r\nb\n", "a\r\r\n", "\r\n\r", "\n\r\n", "ab"}) {
        const LineBreakMix whole = SurveyLineBreaks(text);
        for (std::size_t cut = 0; cut <= text.size(); ++cut) {
            LineBreakSurvey survey;
            survey.add(std::string_view(text).substr(0, cut));
            survey.add(std::string_view(text).substr(cut));
            EXPECT_EQ(survey.result(), whole) << "cut at " << cut << " of " << testing::PrintToString(text);
        }
        LineBreakSurvey bytes;
        for (const char c : text) bytes.add(std::string_view(&c, 1));
        EXPECT_EQ(bytes.result(), whole) << testing::PrintToString(text);
    }
    EXPECT_EQ(SurveyLineBreaks("\r\n\r"), LineBreakMix::Mixed);
    EXPECT_EQ(SurveyLineBreaks("\n\r\n"), LineBreakMix::Mixed);
}

TEST(HexDumpOffset, PointsAtTheByteDigitsAndBack) {
    std::string bytes;
    // The values run past 127 and wrap after 252, so both hex digits take on letters as well as
    // figures.
    for (int i = 0; i < 40; ++i) bytes += static_cast<char>(i * 7);
    const std::string dump = HexDump(bytes);
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // The cast keeps the digit index from going negative where char is signed: byte 20 holds
        // 140, which is 0x8c and must show as "8c".
        const auto b = static_cast<unsigned char>(bytes[i]);
        const std::size_t at = HexDumpOffset(i);
        ASSERT_EQ(dump.substr(at, 2), (std::string{kDigits[b >> 4], kDigits[b & 15]})) << i;
        EXPECT_EQ(ByteAtHexDumpOffset(at, bytes.size()), i);
        // Either of the two digits leads back to the same byte.
        EXPECT_EQ(ByteAtHexDumpOffset(at + 1, bytes.size()), i);
    }
    // Byte 35 of 40 falls in the last line of the dump, which begins at character 160, so the
    // expected text is everything from there on.
    EXPECT_EQ(HexDumpLine(bytes, 35), dump.substr(160, dump.size() - 160));
}

}  // namespace
}  // namespace quorvent::core
