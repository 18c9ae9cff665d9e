// Tests of code page lead bytes, codeset names and the names handed to iconv.
#include "core/codepage.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

#if __has_include(<iconv.h>)
#include <iconv.h>
// Set only where the header exists; elsewhere the test that opens real converters is not compiled.
#define QUORVENT_TEST_HAS_ICONV 1
#endif

namespace quorvent::core {
namespace {

struct LeadCase {
    unsigned codePage;
    std::vector<unsigned> leadEdges;     // first and last bytes of each lead range
    std::vector<unsigned> notLeadEdges;  // the bytes just outside them
};

// Checks the edges of each range, not the bytes inside. Page 932 has two ranges, 0x81 to 0x9F and
// 0xE0 to 0xFC, so 0xA0 and 0xDF test both ends of the gap between them.
TEST(CodePage, LeadByteRanges) {
    const LeadCase cases[] = {
        {932, {0x81, 0x9F, 0xE0, 0xFC}, {0x00, 0x5C, 0x7F, 0x80, 0xA0, 0xDF, 0xFD, 0xFF}},
        {936, {0x81, 0xFE}, {0x00, 0x5C, 0x80, 0xFF}},
        {949, {0x81, 0xFE}, {0x00, 0x7C, 0x80, 0xFF}},
        {950, {0x81, 0xFE}, {0x00, 0x5C, 0x80, 0xFF}},
        {54936, {0x81, 0xFE}, {0x00, 0x39, 0x80, 0xFF}},  // GB18030
    };
    for (const LeadCase& c : cases) {
        const CodePage cp(c.codePage);
        // Holds for 54936 as well, although GB18030 also has four-byte characters.
        EXPECT_TRUE(cp.isDoubleByte()) << c.codePage;
        for (unsigned b : c.leadEdges) {
            EXPECT_TRUE(cp.isLeadByte(static_cast<unsigned char>(b))) << c.codePage << " byte " << b;
        }
        for (unsigned b : c.notLeadEdges) {
            EXPECT_FALSE(cp.isLeadByte(static_cast<unsigned char>(b))) << c.codePage << " byte " << b;
        }
    }
}

// UTF-8 has multibyte characters too, yet no byte of it counts as a lead byte here. All 256 values
// are tried, and ASSERT ends the test at the first wrong one instead of reporting each.
TEST(CodePage, SingleByteAndUtf8HaveNoLeadBytes) {
    for (unsigned id : {CodePage::kUtf8, 1252u, 20127u, 1251u}) {
        const CodePage cp(id);
        EXPECT_FALSE(cp.isDoubleByte()) << id;
        for (unsigned b = 0; b < 256; ++b) {
            ASSERT_FALSE(cp.isLeadByte(static_cast<unsigned char>(b))) << id << " byte " << b;
        }
    }
}

TEST(CodePage, DefaultIsUtf8) { EXPECT_EQ(CodePage().id(), CodePage::kUtf8); }

// The spellings vary in case and in hyphens or underscores, and several names may share a page:
// "GB2312" and "EUC-CN" both give 936. An empty or unknown name gives 1252.
TEST(CodePage, FromCodesetName) {
    const std::pair<const char*, unsigned> cases[] = {
        {"UTF-8", 65001},   {"utf8", 65001},
        {"Utf-8", 65001},   {"SHIFT_JIS", 932},
        {"shift-jis", 932}, {"SJIS", 932},
        {"CP932", 932},     {"WINDOWS-31J", 932},
        {"GBK", 936},       {"GB2312", 936},
        {"cp936", 936},     {"EUC-CN", 936},
        {"EUC-KR", 949},    {"euckr", 949},
        {"CP949", 949},     {"UHC", 949},
        {"BIG5", 950},      {"Big5", 950},
        {"CP950", 950},     {"ANSI_X3.4-1968", 20127},
        {"ASCII", 20127},   {"ISO-8859-1", 28591},
        {"KOI8-R", 20866},  {"GB18030", 54936},
        {"", 1252},         {"NO-SUCH-CODESET", 1252},
    };
    for (const auto& [name, id] : cases) {
        EXPECT_EQ(CodePage::fromCodesetName(name).id(), id) << name;
        // Only the fallback is left out of the known names.
        const bool known = std::string_view(name) != "" && std::string_view(name) != "NO-SUCH-CODESET";
        // Where fromCodesetName() falls back to 1252, this function must return nullopt, so a
        // caller can tell a real match from the fallback.
        EXPECT_EQ(CodePage::fromKnownCodesetName(name), known ? std::optional(CodePage(id)) : std::nullopt) << name;
    }
}

#ifdef QUORVENT_TEST_HAS_ICONV
// Every page a codeset name can give must be one the converter accepts.
TEST(CodePage, IconvAcceptsEveryName) {
    // The last entry is not a codeset name, so the name used for the fallback page is tried as
    // well.
    const char* codesets[] = {"UTF-8",      "SJIS",       "GBK",        "EUC-KR",     "BIG5",        "GB18030",
                              "EUC-JP",     "ASCII",      "CP1250",     "CP1251",     "CP1252",      "CP1253",
                              "CP1254",     "CP1255",     "CP1256",     "CP1257",     "CP1258",      "ISO-8859-1",
                              "ISO-8859-2", "ISO-8859-5", "ISO-8859-7", "ISO-8859-9", "ISO-8859-13", "ISO-8859-15",
                              "KOI8-R",     "KOI8-U",     "TIS-620",    "unknown"};
    for (const char* codeset : codesets) {
        const CodePage cp = CodePage::fromCodesetName(codeset);
        // iconv_open() takes the target first, so the page's name is tested as the source
        // encoding.
        iconv_t cd = iconv_open("UTF-8", cp.iconvName());
        EXPECT_NE(cd, reinterpret_cast<iconv_t>(-1)) << codeset << " -> " << cp.iconvName();
        // iconv_open() reports failure as -1 cast to iconv_t, not as null. EXPECT_NE lets the loop
        // go on after a failure, so the descriptor must be checked again before it is closed.
        if (cd != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(cd);
        }
    }
}
#endif

// Builds the pages from their numbers, without a codeset name. EXPECT_STREQ compares the
// characters, not the pointers. The number 12345 has no name of its own here and gives "CP1252",
// the same page that unknown codeset names fall back to.
TEST(CodePage, IconvNamesOfTheDoubleBytePages) {
    EXPECT_STREQ(CodePage(65001).iconvName(), "UTF-8");
    EXPECT_STREQ(CodePage(932).iconvName(), "CP932");
    EXPECT_STREQ(CodePage(936).iconvName(), "CP936");
    EXPECT_STREQ(CodePage(949).iconvName(), "CP949");
    EXPECT_STREQ(CodePage(950).iconvName(), "CP950");
    EXPECT_STREQ(CodePage(20127).iconvName(), "ASCII");
    EXPECT_STREQ(CodePage(12345).iconvName(), "CP1252");
}

}  // namespace
}  // namespace quorvent::core
