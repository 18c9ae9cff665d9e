// Tests of how loaded bytes become a page: line breaks, UTF-8 validity, the
// hex dump and the fingerprint.
#include "core/text.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "core/fingerprint.h"

namespace quorvent::core {
namespace {

using namespace std::string_literals;

// One input and the text expected from it. The strings are std::string rather than char pointers
// so that a case such as ZeroBytesKept can carry a zero byte, and the label becomes part of the
// test's name, so googletest needs it unique and made of letters and digits.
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

// Breaks are paired from left to right. Mixed, CR CR LF LF CR, reads as CR, CR LF, LF, CR: four
// breaks, so four CR LF come out. In LeadPairsFromRunStart the first 0x82 takes the second as its
// trail, which leaves the LF free to become CR LF; in LeadThenCrLf the CR is the trail, so the LF
// stands alone and gets a CR of its own.
INSTANTIATE_TEST_SUITE_P(Cases, NormalizeLineBreaksTest,
                         ::testing::Values(BreakCase{"Empty", "", 932, ""}, BreakCase{"NoBreak", "abc", 932, "abc"},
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

// Lf is expected only where at least one LF is a break and no CR is; everything else, a text
// without breaks included, falls to CrLf.
TEST(LineBreakOf, OnlyLoneLfsKeepLf) {
    const struct {
        const char* label;
        std::string bytes;
        unsigned codePage;
        LineBreak expected;
    } cases[] = {
        {"LF only", "a\nb\n", 65001, LineBreak::Lf},
        {"one LF", "\n", 65001, LineBreak::Lf},
        {"CR LF only", "a\r\nb\r\n", 65001, LineBreak::CrLf},
        {"none", "abc", 65001, LineBreak::CrLf},
        {"empty", "", 65001, LineBreak::CrLf},
        {"mixed", "a\nb\r\n", 65001, LineBreak::CrLf},
        {"lone CR", "a\rb\r", 65001, LineBreak::CrLf},
        {"LF and lone CR", "a\nb\r", 65001, LineBreak::CrLf},
        {"zero bytes do not count", "a\0\nb\n"s, 65001, LineBreak::Lf},
        // in Shift-JIS a lead byte takes the CR with it: what is left is LF only
        {"CR after a lead byte", "\x82\ra\n", 932, LineBreak::Lf},
        {"same bytes in UTF-8", "\x82\ra\n", 65001, LineBreak::CrLf},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LineBreakOf(c.bytes, CodePage(c.codePage)), c.expected) << c.label;
        // In two pieces, split anywhere (between a lead byte and its trail too).
        for (std::size_t at = 0; at <= c.bytes.size(); ++at) {
            // A fresh scanner for each cut, as it carries state from piece to piece. With 0x82 CR
            // a LF in 932 cut at 1, it has to remember the lead byte: a CR taken for a break at
            // the start of the second piece would turn the answer from Lf to CrLf. The cuts at 0
            // and at the full size also feed it an empty piece.
            LineBreakScanner scanner{CodePage(c.codePage)};
            scanner.add(std::string_view(c.bytes).substr(0, at));
            scanner.add(std::string_view(c.bytes).substr(at));
            EXPECT_EQ(scanner.result(), c.expected) << c.label << " split at " << at;
        }
    }
}

TEST(IsValidUtf8, WellFormedOnly) {
    // The refused sequences sit right at the edges: C1 BF would decode to U+007F, E0 9F BF to
    // U+07FF and F0 8F BF BF to U+FFFF, each of which has a shorter form, while ED A0 80 would be
    // U+D800 and F4 90 80 80 U+110000. Two literals are split because a hex escape runs on over
    // following hex digits, and would swallow the b of "bom" or the a.
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"plain ASCII\r\n", true},
        {"\xE5\xA0\xB1\xE5\x91\x8A", true},  // 報告
        {"\xC2\x80\xDF\xBF", true},          // U+0080, U+07FF
        {"\xEF\xBB\xBF"
         "bom",
         true},
        {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", true},  // U+10000, U+10FFFF
        {"\xEE\x80\x80", true},                      // private use
        {"\xE9t\xE9", false},                        // Latin-1 été
        {"\x80", false},                             // stray continuation
        {"\xC0\xAF", false},                         // overlong '/'
        {"\xC1\xBF", false},
        {"\xE0\x9F\xBF", false},      // overlong three bytes
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF0\x8F\xBF\xBF", false},  // overlong four bytes
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xF5\x80\x80\x80", false},
        {"\xFF", false},
        {"ok\xE5\xA0", false},  // cut at the end
        {"\xE5\xA0"
         "a",
         false},  // cut in the middle
    };
    for (const auto& [bytes, valid] : cases) {
        // Printed with escapes, since many of these bytes are no readable text.
        EXPECT_EQ(IsValidUtf8(bytes), valid) << testing::PrintToString(bytes);
    }
}

TEST(HexDump, OffsetHexAndPrintableColumns) {
    // Nine bytes: the ninth opens the second group of eight, after a wider gap, and the short row
    // is padded so that the text column starts where it does in a full one.
    EXPECT_EQ(HexDump("\x00\xff\x00\xff\x01\x02\x00\x0a\x0d"s),
              "00000000  00 ff 00 ff 01 02 00 0a  0d                       |.........|");
    // 33 bytes make rows of 16, 16 and 1. 0x7e is the last byte shown as itself, 0x7f becomes a
    // dot, and CR LF stands between rows but not after the last.
    EXPECT_EQ(HexDump("Hello, binary\0world, 0123456789~\x7f"s),
              "00000000  48 65 6c 6c 6f 2c 20 62  69 6e 61 72 79 00 77 6f  |Hello, binary.wo|\r\n"
              "00000010  72 6c 64 2c 20 30 31 32  33 34 35 36 37 38 39 7e  |rld, 0123456789~|\r\n"
              "00000020  7f                                                |.|");
    EXPECT_EQ(HexDump(""), "");
}

TEST(Fingerprint, EveryBitAndTheLengthCount) {
    std::string bytes;
    for (int i = 0; i < 21; ++i) bytes.push_back(static_cast<char>('a' + i));
    const Fingerprint original = FingerprintOf(bytes);
    // A copy in another buffer: the content counts, not where it lies.
    EXPECT_EQ(FingerprintOf(std::string(bytes)), original);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            std::string changed = bytes;
            // Flips a single bit, 168 variants over the 21 bytes.
            changed[i] = static_cast<char>(changed[i] ^ (1 << bit));
            EXPECT_NE(FingerprintOf(changed), original) << "byte " << i << " bit " << bit;
        }
    }
    // Added zero bytes must show although they set no bit.
    EXPECT_NE(FingerprintOf(bytes + '\0'), original);
    EXPECT_NE(FingerprintOf(""), FingerprintOf(std::string(1, '\0')));
    // Compares the hash alone, so a difference elsewhere in the fingerprint cannot make this pass.
    EXPECT_NE(FingerprintOf(std::string(8, '\0')).hash, FingerprintOf(std::string(16, '\0')).hash);

    // The same of bytes that come in pieces.
    for (std::size_t piece = 1; piece <= bytes.size(); ++piece) {
        FingerprintBuilder builder;
        // substr shortens the last piece: pieces of 4 give five full ones and one of a single
        // byte.
        for (std::size_t at = 0; at < bytes.size(); at += piece) builder.add(std::string_view(bytes).substr(at, piece));
        EXPECT_EQ(builder.result(), original) << "pieces of " << piece;
    }

    // The same of parts summed apart and appended in order, each but the
    // last ending on a block boundary; and refused off one.
    const std::string blocks = std::string(kFingerprintBlock, 'x') + std::string(kFingerprintBlock, 'y') + bytes;
    // At cut 0 the first builder is empty and the second sums everything; at two blocks only the
    // 21 trailing bytes are left for the second.
    for (const std::size_t cut : {std::size_t{0}, kFingerprintBlock, 2 * kFingerprintBlock}) {
        FingerprintBuilder first;
        FingerprintBuilder second;
        first.add(std::string_view(blocks).substr(0, cut));
        second.add(std::string_view(blocks).substr(cut));
        first.append(second);
        EXPECT_EQ(first.result(), FingerprintOf(blocks)) << "cut at " << cut;
        // The list of block sums has to join up as well, not just the total.
        EXPECT_EQ(first.blocks(), FingerprintBlocks(blocks)) << "cut at " << cut;
    }
    FingerprintBuilder offBlock;
    offBlock.add("abc");
    // Even an empty builder is refused here: what matters is that the receiving one stands at
    // three bytes, off a boundary.
    EXPECT_THROW(offBlock.append(FingerprintBuilder()), std::logic_error);
}

}  // namespace
}  // namespace quorvent::core
