// The locale's code page, its order of names, and iconv conversions.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/streams.h"

namespace quorvent::platform {
namespace {

using core::CodePage;

const CodePage kShiftJis(932);
const CodePage kWestern(1252);
const CodePage kUtf8(CodePage::kUtf8);

const std::string kMemoSjis = "\x83\x81\x83\x82";          // メモ in Shift-JIS
const std::string kMemoUtf8 = "\xE3\x83\xA1\xE3\x83\xA2";  // メモ in UTF-8
const std::string kReplacement = "\xEF\xBF\xBD";           // U+FFFD

TEST(CodePageConversion, ConvertsBothWaysAndReplacesWhatHasNoForm) {
    const struct {
        const char* what;
        bool toUtf8;
        CodePage cp;
        std::string in;
        std::string out;
    } cases[] = {
        {"Shift-JIS to UTF-8", true, kShiftJis, "a" + kMemoSjis + "\\", "a" + kMemoUtf8 + "\\"},
        {"UTF-8 to Shift-JIS", false, kShiftJis, "a" + kMemoUtf8, "a" + kMemoSjis},
        {"1252 to UTF-8", true, kWestern, "caf\xE9", "caf\xC3\xA9"},
        {"UTF-8 to 1252", false, kWestern, "caf\xC3\xA9", "caf\xE9"},
        {"Hangul has no Shift-JIS form", false, kShiftJis,
         "a\xED\x95\x9C"
         "b",
         "a?b"},
        {"broken UTF-8 into Shift-JIS", false, kShiftJis, "a\xC3(b", "a?(b"},
        {"a lone lead byte at the end", true, kShiftJis, "ab\x81", "ab" + kReplacement},
        {"a byte Shift-JIS does not define", true, kShiftJis,
         "a\xA0"
         "b",
         "a" + kReplacement + "b"},
        {"UTF-8 passes as it is", true, kUtf8, "x\xFFy", "x\xFFy"},
        {"UTF-8 passes back as it is", false, kUtf8, kMemoUtf8, kMemoUtf8},
        {"empty", true, kShiftJis, "", ""},
    };
    for (const auto& c : cases) {
        const std::string got = c.toUtf8 ? CodePageToUtf8(c.in, c.cp) : Utf8ToCodePage(c.in, c.cp);
        EXPECT_EQ(got, c.out) << c.what;
    }
}

TEST(CodePageConversion, LongTextOutgrowsTheFirstGuess) {
    std::string sjis;
    std::string utf8;
    for (int i = 0; i < 5000; ++i) {
        sjis += kMemoSjis;
        utf8 += kMemoUtf8;
    }
    EXPECT_EQ(CodePageToUtf8(sjis, kShiftJis), utf8);
    EXPECT_EQ(Utf8ToCodePage(utf8, kShiftJis), sjis);
}

// Switches to a UTF-8 locale for one test and puts the old one back.
class Utf8Locale : public testing::Test {
protected:
    void SetUp() override {
        saved_ = std::setlocale(LC_ALL, nullptr);
        if (std::setlocale(LC_ALL, "C.UTF-8") == nullptr) GTEST_SKIP() << "no C.UTF-8 locale";
    }
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

    std::string saved_;
};

TEST_F(Utf8Locale, SystemCodePageFollowsTheLocale) {
    EXPECT_EQ(SystemCodePage(), kUtf8);
    EXPECT_EQ(PathDelimiters(), "/");
}

int Sign(int value) { return (value > 0) - (value < 0); }

// The locale of a machine where no locale is set up at all.
class PosixLocale : public testing::Test {
protected:
    void SetUp() override {
        saved_ = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, "C"), nullptr);
    }
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

    std::string saved_;
};

TEST_F(PosixLocale, AsciiCodesetCountsAsUtf8) { EXPECT_EQ(SystemCodePage(), kUtf8); }

// UTF-8 names in byte order, ASCII letters folded, instead of all of them
// counted as unreadable and put after the ASCII ones.
TEST_F(PosixLocale, NamesCompareByBytesIgnoringCase) {
    EXPECT_EQ(LocaleCompareIgnoreCase(":Notes", ":nOTES"), 0);
    EXPECT_LT(LocaleCompareIgnoreCase(":a\xE5\xA0\xB1", ":B"), 0);  // a報 before B
    EXPECT_GT(LocaleCompareIgnoreCase(":\xE5\xA0\xB1", ":z"), 0);
    EXPECT_LT(LocaleCompareIgnoreCase(":\xE5\xA0\xB1", ":\xE6\x9B\xB8"), 0);  // 報 before 書
}

TEST_F(Utf8Locale, LocaleCompareIgnoresCase) {
    const struct {
        std::string a;
        std::string b;
        int sign;
    } cases[] = {
        {":notes", ":NOTES", 0}, {":a", ":B", -1},
        {":b", ":A", 1},         {":\xC3\xA9t\xC3\xA9", ":\xC3\x89T\xC3\x89", 0},  // été, ÉTÉ
        {"", ":a", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Sign(LocaleCompareIgnoreCase(c.a, c.b)), c.sign) << c.a << " vs " << c.b;
        EXPECT_EQ(Sign(LocaleCompareIgnoreCase(c.b, c.a)), -c.sign) << c.b << " vs " << c.a;
    }
}

TEST_F(Utf8Locale, TextTheLocaleCannotReadStillHasAnOrder) {
    const std::string broken = ":x\xFF";
    EXPECT_EQ(LocaleCompareIgnoreCase(broken, ":X\xFF"), 0);
    EXPECT_EQ(Sign(LocaleCompareIgnoreCase(broken, ":a")), -Sign(LocaleCompareIgnoreCase(":a", broken)));
    EXPECT_NE(LocaleCompareIgnoreCase(broken, ":a"), 0);
    // One order over readable and unreadable names alike: ":B" < ":z" in the
    // locale while byte order puts ":\x80" between them.
    const std::string names[] = {":B", ":\x80", ":z", broken};
    for (const auto& x : names) {
        for (const auto& y : names) {
            for (const auto& z : names) {
                if (LocaleCompareIgnoreCase(x, y) < 0 && LocaleCompareIgnoreCase(y, z) < 0) {
                    EXPECT_LT(LocaleCompareIgnoreCase(x, z), 0) << x << " < " << y << " < " << z;
                }
            }
        }
    }
}

}  // namespace
}  // namespace quorvent::platform
