// Tests of line-break normalisation and the zero-byte cut applied to loaded text.
#include "core/text.h"

#include <gtest/gtest.h>

namespace quorvent::core {
namespace {

using namespace std::string_literals;

struct BreakCase {
    const char* label;
    std::string in;
    unsigned codePage;
    std::string out;
};

class NormalizeLineBreaksTest : public ::testing::TestWithParam<BreakCase> {};

TEST_P(NormalizeLineBreaksTest, ToCrLf) {
    EXPECT_EQ(NormalizeLineBreaks(GetParam().in, CodePage(GetParam().codePage)), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NormalizeLineBreaksTest,
    ::testing::Values(BreakCase{"Empty", "", 932, ""},
                      BreakCase{"NoBreak", "abc", 932, "abc"},
                      BreakCase{"LoneCr", "a\rb\r", 932, "a\r\nb\r\n"},
                      BreakCase{"LoneLf", "\na\nb", 932, "\r\na\r\nb"},
                      BreakCase{"CrLfStays", "a\r\nb\r\n", 932, "a\r\nb\r\n"},
                      BreakCase{"LfCrIsTwoBreaks", "a\n\rb", 932, "a\r\n\r\nb"},
                      BreakCase{"Mixed", "\r\r\n\n\r", 1252, "\r\n\r\n\r\n\r\n"},
                      BreakCase{"ZeroBytesKept", "a\0\nb"s, 1252, "a\0\r\nb"s},
                      // a lead byte takes the next byte with it, even a line-break byte
                      BreakCase{"LeadThenLf", "\x82\x0A", 932, "\x82\x0A"},
                      BreakCase{"LeadThenCr", "\x82\x0D", 932, "\x82\x0D"},
                      BreakCase{"LeadThenCrLf", "\x82\x0D\x0A", 932, "\x82\x0D\r\n"},
                      BreakCase{"LeadThenLfInGbk", "\x82\x0A", 936, "\x82\x0A"},
                      BreakCase{"SameBytesSingleByte", "\x82\x0A", 1252, "\x82\r\n"},
                      BreakCase{"SameBytesUtf8", "\x82\x0A", 65001, "\x82\r\n"},
                      BreakCase{"LeadPairsFromRunStart", "\x82\x82\x0A", 932, "\x82\x82\r\n"},
                      BreakCase{"LeadAtEnd", "ab\n\x82", 932, "ab\r\n\x82"}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.label); });

TEST(CutAtZero, KeepsTextBeforeFirstZero) {
    EXPECT_EQ(CutAtZero("ab\0cd\0"s), "ab");
    EXPECT_EQ(CutAtZero("\0ab"s), "");
    EXPECT_EQ(CutAtZero("abc"), "abc");
    EXPECT_EQ(CutAtZero(""), "");
}

TEST(TextForEditor, NormalisesTheTextBeforeTheFirstZero) {
    EXPECT_EQ(TextForEditor("a\nb\0c\nd"s, CodePage(932)), "a\r\nb");
    EXPECT_EQ(TextForEditor("a\r\0\n"s, CodePage(932)), "a\r\n");
    EXPECT_EQ(TextForEditor("a\x82\0\n"s, CodePage(932)), "a\x82");
}

// Cutting before normalising must give what normalising and then cutting
// gives; every short text over the bytes that matter is tried.
TEST(TextForEditor, SameAsNormalisingThenCutting) {
    const char alphabet[] = {'a', '\r', '\n', '\0', '\x82'};
    for (unsigned codePage : {932u, 1252u}) {
        const CodePage cp(codePage);
        std::string text;
        for (std::size_t length = 0; length <= 6; ++length) {
            std::size_t combinations = 1;
            for (std::size_t i = 0; i < length; ++i) {
                combinations *= std::size(alphabet);
            }
            for (std::size_t k = 0; k < combinations; ++k) {
                text.clear();
                for (std::size_t i = 0, rest = k; i < length; ++i, rest /= std::size(alphabet)) {
                    text.push_back(alphabet[rest % std::size(alphabet)]);
                }
                ASSERT_EQ(TextForEditor(text, cp), std::string(CutAtZero(NormalizeLineBreaks(text, cp))))
                    << "cp " << codePage << " case " << k << " length " << length;
            }
        }
    }
}

}  // namespace
}  // namespace quorvent::core
