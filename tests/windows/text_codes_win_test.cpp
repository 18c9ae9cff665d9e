// A stream's character code on Windows: the system's conversions between the
// codes a page may be in, exact or stopped, never a look-alike.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/text_code.h"
#include "platform/text_codes.h"
#include "win_test_support.h"

namespace quorvent {
namespace {

using core::CodePage;
using platform::ConvertExactly;
using platform::ExactConversion;
using Stop = ExactConversion::Stop;

struct ConversionCase {
    const char* what;
    unsigned from;
    unsigned to;
    std::string in;
    Stop stop;
    std::string out;  // when stop is Done
    // Debian's Wine 8.0 has no ISO-2022-JP or GB18030 conversion: there the
    // conversion must stop rather than make other bytes.
    bool wineLacksIt = false;
};

// 漢 is U+6F22: 8A BF in code page 932, B4 C1 in EUC-JP, ESC $ B 4 A ESC ( B
// in ISO-2022-JP. The codes that take no flags (EUC-JP, ISO-2022-JP,
// GB18030) still refuse what they cannot hold or read.
const ConversionCase kConversions[] = {
    {"932 to UTF-8", 932, CodePage::kUtf8, "a\x8a\xbf", Stop::Done, "a\xe6\xbc\xa2"},
    {"932 cut inside a character", 932, CodePage::kUtf8, "a\x8a", Stop::Invalid, ""},
    {"UTF-8 to 932", CodePage::kUtf8, 932, "\xe6\xbc\xa2", Stop::Done, "\x8a\xbf"},
    {"é has no place in 932", CodePage::kUtf8, 932, "r\xc3\xa9sum\xc3\xa9", Stop::Invalid, ""},
    {"no best fit: U+2212 into 932", CodePage::kUtf8, 932, "a\xe2\x88\x92", Stop::Invalid, ""},
    {"an emoji has no place in 932", CodePage::kUtf8, 932, "\xf0\x9f\x98\x80", Stop::Invalid, ""},
    {"UTF-8 to 1252", CodePage::kUtf8, 1252, "r\xc3\xa9sum\xc3\xa9", Stop::Done, "r\xe9sum\xe9"},
    {"no best fit: ∞ into 1252", CodePage::kUtf8, 1252, "a\xe2\x88\x9e", Stop::Invalid, ""},
    {"broken UTF-8", CodePage::kUtf8, 932, "a\xff", Stop::Invalid, ""},
    {"EUC-JP to UTF-8", core::kEucJp, CodePage::kUtf8, "\xb4\xc1", Stop::Done, "\xe6\xbc\xa2"},
    {"UTF-8 to EUC-JP", CodePage::kUtf8, core::kEucJp, "\xe6\xbc\xa2", Stop::Done, "\xb4\xc1"},
    {"UTF-8 to ISO-2022-JP", CodePage::kUtf8, core::kIso2022Jp, "\xe6\xbc\xa2", Stop::Done, "\x1b$B4A\x1b(B", true},
    {"ISO-2022-JP to UTF-8", core::kIso2022Jp, CodePage::kUtf8, "\x1b$B4A\x1b(B", Stop::Done, "\xe6\xbc\xa2", true},
    {"UTF-8 to GB18030", CodePage::kUtf8, 54936, "\xc3\xa9", Stop::Done, "\xa8\xa6", true},
    {"UTF-16LE to UTF-8", core::kUtf16Le, CodePage::kUtf8, "\x22\x6f", Stop::Done, "\xe6\xbc\xa2"},
    {"UTF-16BE to 932", core::kUtf16Be, 932, "\x6f\x22", Stop::Done, "\x8a\xbf"},
    {"UTF-16 cut inside a unit", core::kUtf16Le, CodePage::kUtf8, "\x22\x6f\x41", Stop::Truncated, ""},
    {"UTF-8 to UTF-16BE", CodePage::kUtf8, core::kUtf16Be, "\xe6\xbc\xa2", Stop::Done, "\x6f\x22"},
};

TEST(WindowsCodes, EachConversionIsExactOrStops) {
    for (const ConversionCase& c : kConversions) {
        SCOPED_TRACE(c.what);
        const ExactConversion converted = ConvertExactly(c.in, CodePage(c.from), CodePage(c.to));
        if (c.wineLacksIt && wintest::UnderWine()) {
            EXPECT_NE(converted.stop, Stop::Done) << "Wine converted it to " << converted.out.size() << " bytes";
            std::printf("Wine cannot convert %s: the conversion stopped\n", c.what);
            continue;
        }
        EXPECT_EQ(converted.stop, c.stop);
        if (c.stop == Stop::Done) {
            EXPECT_EQ(converted.out, c.out);
        }
    }
}

}  // namespace
}  // namespace quorvent
