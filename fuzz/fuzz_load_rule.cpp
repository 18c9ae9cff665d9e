// Fuzzes the load rule's text steps (line breaks and the line break a page
// keeps, UTF-8 validity, the hex dump) and the code page conversions at the
// editor's boundary, in Shift-JIS and UTF-8.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/codepage.h"
#include "core/text.h"
#include "fuzz_check.h"
#include "platform/streams.h"

namespace {

using quorvent::core::CodePage;
using quorvent::fuzz::ByteTaker;

// Walks the text as NormalizeLineBreaks reads it (a lead byte takes the
// byte after it along) and answers whether every CR there is followed by
// LF and every LF follows a CR.
bool LineBreaksAreCrLf(std::string_view text, const CodePage& cp) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            if (i + 1 >= text.size() || text[i + 1] != '\n') return false;
            ++i;
        } else if (c == '\n') {
            return false;
        } else if (cp.isLeadByte(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
            ++i;
        }
    }
    return true;
}

std::size_t CountOtherThanLineBreaks(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) {
        if (c != '\r' && c != '\n') ++n;
    }
    return n;
}

// Well-formed UTF-8: shortest forms, no surrogates, nothing past U+10FFFF.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead < 0x80) {
            ++i;
            continue;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        if (i + length > text.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto byte = static_cast<unsigned char>(text[i + k]);
            if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return false;
        }
        i += length;
    }
    return true;
}

// The CR LF pairs of text, outside lead-byte pairs, as lone LFs: how a
// page that keeps LF breaks writes its text.
std::string CrLfToLf(std::string_view text, const CodePage& cp) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out += c;
        if (cp.isLeadByte(static_cast<unsigned char>(c)) && i + 1 < text.size()) out += text[++i];
    }
    return out;
}

int HexValue(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// The bytes a hex dump shows, read back from its hex columns.
std::string BytesOfDump(std::string_view dump) {
    std::string out;
    while (!dump.empty()) {
        const std::size_t end = dump.find("\r\n");
        const std::string_view line = dump.substr(0, end);
        FUZZ_CHECK(line.size() >= 8 + 2 + 49 + 3);
        for (std::size_t k = 0; k < 16; ++k) {
            const std::size_t at = 10 + 3 * k + (k >= 8 ? 1 : 0);
            if (line[at] == ' ') break;
            out += static_cast<char>(HexValue(line[at]) * 16 + HexValue(line[at + 1]));
        }
        dump.remove_prefix(end == std::string_view::npos ? dump.size() : end + 2);
    }
    return out;
}

void CheckLoadRule(std::string_view bytes, const CodePage& cp) {
    const std::string normalized = quorvent::core::NormalizeLineBreaks(bytes, cp);
    FUZZ_CHECK(normalized.size() <= bytes.size() * 2);
    FUZZ_CHECK(CountOtherThanLineBreaks(normalized) == CountOtherThanLineBreaks(bytes));
    FUZZ_CHECK(LineBreaksAreCrLf(normalized, cp));
    FUZZ_CHECK(quorvent::core::NormalizeLineBreaks(normalized, cp) == normalized);

    // A page that keeps LF breaks gives its stream's bytes back unedited.
    if (quorvent::core::LineBreakOf(bytes, cp) == quorvent::core::LineBreak::Lf) {
        FUZZ_CHECK(bytes.find('\n') != std::string_view::npos);
        FUZZ_CHECK(CrLfToLf(normalized, cp) == bytes);
    }

    FUZZ_CHECK(quorvent::core::IsValidUtf8(bytes) == IsValidUtf8(bytes));
    FUZZ_CHECK(BytesOfDump(quorvent::core::HexDump(bytes)) == bytes);
}

void CheckConversions(std::string_view bytes, const CodePage& cp) {
    const std::string utf8 = quorvent::platform::CodePageToUtf8(bytes, cp);
    const std::string back = quorvent::platform::Utf8ToCodePage(bytes, cp);
    if (cp.id() == CodePage::kUtf8) {
        FUZZ_CHECK(utf8 == bytes);
        FUZZ_CHECK(back == bytes);
        return;
    }
    // A byte becomes at most a replacement character (three bytes); a
    // UTF-8 sequence at most a double-byte character, a broken byte one '?'.
    FUZZ_CHECK(utf8.size() <= bytes.size() * 3);
    FUZZ_CHECK(IsValidUtf8(utf8));
    FUZZ_CHECK(back.size() <= bytes.size());

    // Once through both directions the text is in the form the code page
    // gives back, and another round trip leaves it alone.
    const std::string settled = quorvent::platform::Utf8ToCodePage(utf8, cp);
    FUZZ_CHECK(settled.size() <= utf8.size());
    const std::string again = quorvent::platform::CodePageToUtf8(settled, cp);
    FUZZ_CHECK(IsValidUtf8(again));
    FUZZ_CHECK(quorvent::platform::Utf8ToCodePage(again, cp) == settled);
}

}  // namespace

// Input: one byte choosing the code page, then the stream's bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteTaker take(data, size);
    const CodePage cp((take.byte() & 1) != 0 ? 932 : CodePage::kUtf8);
    const std::string_view bytes = take.rest();
    CheckLoadRule(bytes, cp);
    CheckConversions(bytes, cp);
    return 0;
}
