// Streams in their own character codes: the code found, the text shown, the
// round trip exact or refused with its reason, and text typed in that code.
#include "platform/text_codes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvent::platform {
namespace {

using core::Bom;
using core::CodePage;
using core::ReadRefusal;
using core::TextCode;
using core::WriteRefusal;

// UTF-8 plays two parts: it is the session's page handed to detection in the two big tables, and
// the page expected where a stream really is UTF-8 or gives no better answer. Each case takes
// bytes through DetectTextCode, DecodeText and EncodeText, or enters that path part way with a
// fixed TextCode. Text in the middle is UTF-8 whatever the stream's code, so one expected string
// serves all the encodings of a line. A refusal from either direction carries its place, and the
// tests compare it field by field.
const CodePage kUtf8(CodePage::kUtf8);
const CodePage kSjis(932);
const CodePage kEuc(core::kEucJp);
const CodePage kJis(core::kIso2022Jp);
const CodePage kLe(core::kUtf16Le);
const CodePage kBe(core::kUtf16Be);

// 今日は良い天気です。明日も晴れるでしょう。 and a line break, in each code
// (made by another converter than the one under test).
const std::string kLineUtf8 =
    "\xE4\xBB\x8A\xE6\x97\xA5\xE3\x81\xAF\xE8\x89\xAF\xE3\x81\x84\xE5\xA4\xA9\xE6\xB0\x97\xE3\x81\xA7\xE3\x81\x99"
    "\xE3\x80\x82\xE6\x98\x8E\xE6\x97\xA5\xE3\x82\x82\xE6\x99\xB4\xE3\x82\x8C\xE3\x82\x8B\xE3\x81\xA7\xE3\x81\x97"
    "\xE3\x82\x87\xE3\x81\x86\xE3\x80\x82\x0A";
const std::string kLineSjis =
    "\x8D\xA1\x93\xFA\x82\xCD\x97\xC7\x82\xA2\x93\x56\x8B\x43\x82\xC5\x82\xB7\x81\x42\x96\xBE\x93\xFA\x82\xE0\x90"
    "\xB0\x82\xEA\x82\xE9\x82\xC5\x82\xB5\x82\xE5\x82\xA4\x81\x42\x0A";
// In EUC-JP each of these characters is its JIS pair with the high bit set: the first is 3A 23 in
// the JIS bytes below and BA A3 here.
const std::string kLineEuc =
    "\xBA\xA3\xC6\xFC\xA4\xCF\xCE\xC9\xA4\xA4\xC5\xB7\xB5\xA4\xA4\xC7\xA4\xB9\xA1\xA3\xCC\xC0\xC6\xFC\xA4\xE2\xC0"
    "\xB2\xA4\xEC\xA4\xEB\xA4\xC7\xA4\xB7\xA4\xE7\xA4\xA6\xA1\xA3\x0A";
// ESC $ B opens the two-byte shift and ESC ( B closes it before the line feed, giving 3 + 42 + 3 +
// 1 = 49 bytes. ExactCases relies on the first three bytes being the opening shift.
const std::string kLineJis =
    "\x1B\x24\x42\x3A\x23\x46\x7C\x24\x4F\x4E\x49\x24\x24\x45\x37\x35\x24\x24\x47\x24\x39\x21\x23\x4C\x40\x46\x7C"
    "\x24\x62\x40\x32\x24\x6C\x24\x6B\x24\x47\x24\x37\x24\x67\x24\x26\x21\x23\x1B\x28\x42\x0A";
// The length is spelled out because the line feed holds a zero byte, where a string built from the
// bare literal would end. 21 characters and a line feed make 22 units, or 44 bytes.
const std::string kLineLe = std::string(
    "\xCA\x4E\xE5\x65\x6F\x30\x6F\x82\x44\x30\x29\x59\x17\x6C\x67\x30\x59\x30\x02\x30\x0E\x66\xE5\x65\x82\x30\x74"
    "\x66\x8C\x30\x8B\x30\x67\x30\x57\x30\x87\x30\x46\x30\x02\x30\x0A\x00",
    44);
// Here the zero comes before the 0A, so without the length the whole line feed would be lost and
// 42 bytes would remain.
const std::string kLineBe = std::string(
    "\x4E\xCA\x65\xE5\x30\x6F\x82\x6F\x30\x44\x59\x29\x6C\x17\x30\x67\x30\x59\x30\x02\x66\x0E\x65\xE5\x30\x82\x66"
    "\x74\x30\x8C\x30\x8B\x30\x67\x30\x57\x30\x87\x30\x46\x30\x02\x00\x0A",
    44);

// 漢, the character typed, in each code.
const std::string kKanjiUtf8 = "\xE6\xBC\xA2";
const std::string kKanjiSjis = "\x8A\xBF";
const std::string kKanjiEuc = "\xB4\xC1";
const std::string kKanjiLe = "\x22\x6F";
const std::string kKanjiBe = "\x6F\x22";

// These two stand at the same JIS position, yet code 932 and EUC-JP map it to different
// characters: 81 60 reads as U+FF5E, A1 C1 as U+301C. Mixing the constants up breaks the round
// trips below.
const std::string kWaveDash = "\xE3\x80\x9C";        // U+301C
const std::string kFullWidthTilde = "\xEF\xBD\x9E";  // U+FF5E

std::string Times(const std::string& text, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) out += text;
    return out;
}

// A few lines, as a short note written on Windows would hold.
std::string Note(const std::string& line) { return Times(line, 3); }

// The start and end fields are whole streams, not just the typed character, since a byte order
// mark or a shift sequence changes where its bytes go.
struct ReadCase {
    const char* what;
    std::string bytes;
    TextCode code;      // what detection finds in a UTF-8 session
    std::string utf8;   // the text shown
    std::string start;  // the bytes with 漢 typed first; empty: refused
    std::string end;    // the same typed last
};

// A row belongs here only if its bytes survive decoding and encoding unchanged. A sequence whose
// character is written back with other bytes belongs in the refused table instead.
std::vector<ReadCase> ExactCases() {
    const std::string sjis = Note(kLineSjis);
    const std::string euc = Note(kLineEuc);
    const std::string jis = Note(kLineJis);
    const std::string utf8 = Note(kLineUtf8);
    const std::string le = Note(kLineLe);
    const std::string be = Note(kLineBe);
    // The marks appear in the byte fields but not in the expected text: decoding takes the mark
    // off and encoding puts it back, so a character typed first lands after it.
    const std::string bom8 = "\xEF\xBB\xBF";
    const std::string bomLe = "\xFF\xFE";
    const std::string bomBe = "\xFE\xFF";
    // JIS opens a shift for 漢 and joins it to the shift the text opens.
    const std::string jisStart = "\x1B\x24\x42\x34\x41" + jis.substr(3);
    // The note ends with a shift back to ASCII and a line feed, so at the end there is no open
    // shift to join. The character needs its own ESC $ B before 34 41 and ESC ( B after it.
    const std::string jisEnd = jis + "\x1B\x24\x42\x34\x41\x1B\x28\x42";
    return {
        {"Shift_JIS", sjis, {kSjis}, utf8, kKanjiSjis + sjis, sjis + kKanjiSjis},
        {"EUC-JP", euc, {kEuc}, utf8, kKanjiEuc + euc, euc + kKanjiEuc},
        {"ISO-2022-JP", jis, {kJis}, utf8, jisStart, jisEnd},
        {"UTF-8", utf8, {kUtf8}, utf8, kKanjiUtf8 + utf8, utf8 + kKanjiUtf8},
        {"UTF-8 with BOM", bom8 + utf8, {kUtf8, Bom::Utf8}, utf8, bom8 + kKanjiUtf8 + utf8, bom8 + utf8 + kKanjiUtf8},
        {"UTF-16 LE with BOM", bomLe + le, {kLe, Bom::Utf16Le}, utf8, bomLe + kKanjiLe + le, bomLe + le + kKanjiLe},
        {"UTF-16 BE with BOM", bomBe + be, {kBe, Bom::Utf16Be}, utf8, bomBe + kKanjiBe + be, bomBe + be + kKanjiBe},
        {"UTF-16 LE without BOM", le, {kLe}, utf8, kKanjiLe + le, le + kKanjiLe},
        {"UTF-16 BE without BOM", be, {kBe}, utf8, kKanjiBe + be, be + kKanjiBe},
        {"a short Shift_JIS note",
         "\x93\xFA\x96\x7B",
         {kSjis},
         "\xE6\x97\xA5\xE6\x9C\xAC",
         kKanjiSjis + "\x93\xFA\x96\x7B",
         "\x93\xFA\x96\x7B" + kKanjiSjis},
        {"ASCII", "plain\r\n", {kUtf8}, "plain\r\n", kKanjiUtf8 + "plain\r\n", "plain\r\n" + kKanjiUtf8},
        {"code 932's wave dash reads as the full-width tilde",
         sjis + "\x81\x60",
         {kSjis},
         utf8 + kFullWidthTilde,
         kKanjiSjis + sjis + "\x81\x60",
         sjis + "\x81\x60" + kKanjiSjis},
        {"EUC-JP's wave dash is the wave dash",
         euc + "\xA1\xC1",
         {kEuc},
         utf8 + kWaveDash,
         kKanjiEuc + euc + "\xA1\xC1",
         euc + "\xA1\xC1" + kKanjiEuc},
        {"an IBM extension that has one code",
         sjis + "\xFA\x40",
         {kSjis},
         utf8 + "\xE2\x85\xB0",
         kKanjiSjis + sjis + "\xFA\x40",
         sjis + "\xFA\x40" + kKanjiSjis},
    };
}

TEST(TextCodes, DetectsShowsAndTypesInTheStreamsCode) {
    for (const ReadCase& c : ExactCases()) {
        SCOPED_TRACE(c.what);
        // The code found here, not the expected one, drives the steps below, so a wrong detection
        // also shows up as wrong text or bytes.
        const TextCode code = DetectTextCode(c.bytes, kUtf8);
        EXPECT_EQ(code.codePage.id(), c.code.codePage.id());
        EXPECT_EQ(code.bom, c.code.bom);
        const DecodedText decoded = DecodeText(c.bytes, code);
        EXPECT_EQ(decoded.utf8, c.utf8);
        EXPECT_FALSE(decoded.refusal.has_value());
        const EncodedText same = EncodeText(decoded.utf8, code);
        EXPECT_EQ(same.bytes, c.bytes);
        EXPECT_EQ(EncodeText(kKanjiUtf8 + decoded.utf8, code).bytes, c.start);
        EXPECT_EQ(EncodeText(decoded.utf8 + kKanjiUtf8, code).bytes, c.end);
    }
}

struct RefusedCase {
    const char* what;
    std::string bytes;
    TextCode code;  // what detection finds in a UTF-8 session
    // In order: the kind, the byte offset in the stream, then for TwoCodes the character, the
    // bytes it has now and the bytes it would be written as. The other kinds leave those three
    // empty.
    ReadRefusal refusal;
};

TEST(TextCodes, RefusesWhatWouldNotComeBackByteForByte) {
    const std::string sjis = Note(kLineSjis);
    const std::string jis = Note(kLineJis);
    // Three lines of 43 bytes put this at 129, the offset of the first byte that a row appends to
    // the note.
    const std::size_t end = sjis.size();
    // Offsets depend on the kind. The cut UTF-8 row points at the start of the unfinished
    // character, 192, not at the stream's end, 194. The open JIS shift is reported after its five
    // bytes, at the very end. For TwoCodes, 87 90 reads as a character that would be written as 81
    // E0, so saving would change bytes nobody edited.
    const RefusedCase cases[] = {
        {"Latin-1 stays in the session's code",
         "Caf\xE9 cr\xE8me br\xFBl\xE9\x65, na\xEFve\n",
         {kUtf8},
         {ReadRefusal::Kind::InvalidSequence, 3, {}, {}, {}}},
        // A lead byte before a line break: no code of the detector's takes
        // it, so the session's code is kept and shows where.
        {"invalid Shift_JIS", sjis + "\x81\x0A" + sjis, {kUtf8}, {ReadRefusal::Kind::InvalidSequence, 0, {}, {}, {}}},
        {"NEC row 13's ≒ is also in row 2",
         sjis + "\x87\x90",
         {kSjis},
         {ReadRefusal::Kind::TwoCodes, end, "\xE2\x89\x92", "\x87\x90", "\x81\xE0"}},
        {"NEC's selection of IBM's kanji",
         sjis + "\xED\x40",
         {kSjis},
         {ReadRefusal::Kind::TwoCodes, end, "\xE7\xBA\x8A", "\xED\x40", "\xFA\x5C"}},
        {"NEC's selection of IBM's ￢",
         sjis + "\xEE\xF9",
         {kSjis},
         {ReadRefusal::Kind::TwoCodes, end, "\xEF\xBF\xA2", "\xEE\xF9", "\x81\xCA"}},
        {"IBM's Ⅰ is also in NEC row 13",
         sjis + "\xFA\x4A",
         {kSjis},
         {ReadRefusal::Kind::TwoCodes, end, "\xE2\x85\xA0", "\xFA\x4A", "\x87\x54"}},
        {"JIS text that leaves its shift open",
         jis + "\x1B\x24\x42\x34\x41",
         {kJis},
         {ReadRefusal::Kind::ShiftSequences, jis.size() + 5, {}, {}, {}}},
        {"UTF-8 cut in a character",
         Note(kLineUtf8) + "\xE6\xBC",
         {kUtf8},
         {ReadRefusal::Kind::Truncated, Note(kLineUtf8).size(), {}, {}, {}}},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TextCode code = DetectTextCode(c.bytes, kUtf8);
        EXPECT_EQ(code.codePage.id(), c.code.codePage.id());
        const DecodedText decoded = DecodeText(c.bytes, code);
        // The checks below dereference the refusal, so a row without one must end the test here.
        ASSERT_TRUE(decoded.refusal.has_value());
        EXPECT_EQ(decoded.refusal->kind, c.refusal.kind);
        EXPECT_EQ(decoded.refusal->offset, c.refusal.offset);
        EXPECT_EQ(decoded.refusal->character, c.refusal.character);
        EXPECT_EQ(decoded.refusal->original, c.refusal.original);
        EXPECT_EQ(decoded.refusal->rewritten, c.refusal.rewritten);
        // A refusal concerns writing back; the text is still decoded for display.
        EXPECT_FALSE(decoded.utf8.empty());
    }
}

TEST(TextCodes, InvalidShiftJisIsRefusedAtItsOffset) {
    const std::string sjis = Note(kLineSjis);
    // The code is given outright, bypassing detection. The same bytes read as UTF-8 in the table
    // above fail at 0, while code 932 accepts the first note and stops at the lead byte 81, offset
    // 129.
    const DecodedText decoded = DecodeText(sjis + "\x81\x0A" + sjis, TextCode{kSjis});
    ASSERT_TRUE(decoded.refusal.has_value());
    EXPECT_EQ(decoded.refusal->kind, ReadRefusal::Kind::InvalidSequence);
    EXPECT_EQ(decoded.refusal->offset, sjis.size());
    // Shown all the same, the broken pair as U+FFFD.
    EXPECT_NE(decoded.utf8.find("\xEF\xBF\xBD"), std::string::npos);
}

// Half-width kana are one byte in code 932 and three in UTF-8: the text
// outgrows any first guess of its size.
TEST(TextCodes, HalfWidthKanaGrowThreeTimes) {
    // 5002 bytes in, 15003 out. The two-byte character at the end shows that decoding carries on
    // correctly after the growth.
    const DecodedText decoded = DecodeText(Times("\xB1", 5000) + "\x8A\xBF", TextCode{kSjis});
    EXPECT_EQ(decoded.utf8, Times("\xEF\xBD\xB1", 5000) + kKanjiUtf8);
    EXPECT_FALSE(decoded.refusal.has_value());
}

TEST(TextCodes, TypedTextThatTheCodeCannotHoldNamesItsPlace) {
    const struct {
        const char* what;
        std::string utf8;
        TextCode code;
        WriteRefusal refusal;
    } cases[] = {
        {"the full-width tilde has no JIS form",
         "ab\r\n" + kLineUtf8 + "x" + kFullWidthTilde,
         {kJis},
         {WriteRefusal::Kind::NoForm, {4 + kLineUtf8.size() + 1, 3, 2}, kFullWidthTilde}},
        {"Hangul in Shift_JIS", "a\xED\x95\x9C", {kSjis}, {WriteRefusal::Kind::NoForm, {1, 1, 2}, "\xED\x95\x9C"}},
        {"an emoji in EUC-JP",
         "\n\n\xF0\x9F\x98\x80",
         {kEuc},
         {WriteRefusal::Kind::NoForm, {2, 3, 1}, "\xF0\x9F\x98\x80"}},
        {"broken UTF-8", "ok\n\xC3(", {kSjis}, {WriteRefusal::Kind::InvalidText, {3, 2, 1}, "\xC3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const EncodedText encoded = EncodeText(c.utf8, c.code);
        // One character without a form refuses the whole text: the part before it is not handed
        // out.
        EXPECT_TRUE(encoded.bytes.empty());
        ASSERT_TRUE(encoded.refusal.has_value());
        EXPECT_EQ(encoded.refusal->kind, c.refusal.kind);
        EXPECT_EQ(encoded.refusal->place.offset, c.refusal.place.offset);
        EXPECT_EQ(encoded.refusal->place.line, c.refusal.place.line);
        EXPECT_EQ(encoded.refusal->place.column, c.refusal.place.column);
        EXPECT_EQ(encoded.refusal->character, c.refusal.character);
    }
}

// Code 932 writes the wave dash as the full-width tilde's bytes: what is
// typed goes in as every Windows program writes it, and the page learns
// that its next reading shows the tilde.
TEST(TextCodes, TheWaveDashGoesIntoCode932AsTheTilde) {
    // The write succeeds, so there is no refusal; readsBackAs gives the place of the character
    // that will look different on the next reading.
    const EncodedText encoded = EncodeText("a\n" + kWaveDash, TextCode{kSjis});
    EXPECT_EQ(encoded.bytes, "a\n\x81\x60");
    ASSERT_TRUE(encoded.readsBackAs.has_value());
    EXPECT_EQ(encoded.readsBackAs->line, 2u);
    EXPECT_EQ(encoded.readsBackAs->column, 1u);
    // The tilde gets the same bytes but reads back as itself, so there is nothing to report.
    EXPECT_FALSE(EncodeText(kFullWidthTilde, TextCode{kSjis}).readsBackAs.has_value());
}

// In a session in code 932 its own text keeps it, UTF-8 with Japanese in it
// is still found, and ASCII stays in the session's code.
TEST(TextCodes, ASessionInCode932) {
    // ASCII bytes fit every page here but UTF-16, so the session decides: this table expects 932
    // where the UTF-8 session above expects UTF-8. The EUC-JP row must win over the session's page
    // although its opening bytes, BA A3, are also two half-width kana in code 932.
    const struct {
        const char* what;
        std::string bytes;
        unsigned code;
    } cases[] = {
        {"Shift_JIS", Note(kLineSjis), 932},
        {"UTF-8", Note(kLineUtf8), CodePage::kUtf8},
        {"ASCII", "plain\n", 932},
        {"EUC-JP", Note(kLineEuc), core::kEucJp},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DetectTextCode(c.bytes, kSjis).codePage.id(), c.code) << c.what;
    }
}

TEST(TextCodes, AnEmptyStreamIsInTheSessionsCode) {
    EXPECT_EQ(DetectTextCode("", kSjis), TextCode{kSjis});
    const DecodedText decoded = DecodeText("", TextCode{kLe, Bom::Utf16Le});
    EXPECT_EQ(decoded.utf8, "");
    EXPECT_FALSE(decoded.refusal.has_value());
    // The mark belongs to the code and not to the text, so encoding no characters still yields its
    // two bytes.
    EXPECT_EQ(EncodeText("", TextCode{kLe, Bom::Utf16Le}).bytes, "\xFF\xFE");
}

}  // namespace
}  // namespace quorvent::platform
