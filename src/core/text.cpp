// How a stream's bytes become a page: CR LF line breaks, the line break to keep, UTF-8 validity, the hex dump.
#include "core/text.h"

#include <cstdint>

namespace quorvent::core {

std::string NormalizeLineBreaks(std::string_view text, const CodePage& cp) {
    std::string out;
    // A guess that leaves room for one added byte in sixteen; a text with more short lines only
    // makes the string grow.
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            // The LF of a pair is consumed with its CR, otherwise one break would become two. An
            // LF followed by a CR does remain two breaks.
            if (i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        } else if (c == '\n') {
            out += "\r\n";
        } else if (cp.isLeadByte(static_cast<unsigned char>(c)) && i + 1 < text.size()) {
            out += c;
            out += text[++i];
        } else {
            out += c;
        }
    }
    return out;
}

void LineBreakScanner::add(std::string_view bytes) {
    // A CR anywhere settles it: a CR LF pair or a lone CR, either way not LF alone.
    if (cr_ || bytes.empty()) return;
    // Without double-byte characters no CR or LF can be a trail byte, so plain searches do and
    // trailNext_ stays false.
    if (!cp_.isDoubleByte()) {
        cr_ = bytes.find('\r') != std::string_view::npos;
        lf_ = lf_ || bytes.find('\n') != std::string_view::npos;
        return;
    }
    // The first byte completes a character begun in the piece before, so it is skipped even if it
    // looks like a break. Empty pieces returned above, so they cannot use up the flag.
    std::size_t i = trailNext_ ? 1 : 0;
    trailNext_ = false;
    for (; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (c == '\r') {
            cr_ = true;
            return;
        } else if (c == '\n') {
            lf_ = true;
        } else if (cp_.isLeadByte(static_cast<unsigned char>(c))) {
            // Steps over the trail byte; when the piece ends first, the next call has to skip it.
            if (++i == bytes.size()) trailNext_ = true;
        }
    }
}

LineBreak LineBreakOf(std::string_view bytes, const CodePage& cp) {
    LineBreakScanner scanner(cp);
    scanner.add(bytes);
    return scanner.result();
}

bool IsValidUtf8(std::string_view bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const auto* const end = p + bytes.size();
    while (p < end) {
        const unsigned char lead = *p;
        if (lead < 0x80) {
            ++p;
            continue;
        }
        // The second byte's range depends on the lead byte; that is where
        // overlong forms, surrogates and values above U+10FFFF are refused.
        std::size_t length = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        // C0 and C1 could only begin overlong forms, so they fall through to the refusal below, as
        // do stray continuation bytes and F5 and up.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;
            // ED A0 80 would be the surrogate U+D800; A0 is above 9F, so it is refused.
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        } else {
            return false;
        }
        // Must come before p[1] is read: a character cut off at the end of the bytes is invalid.
        if (static_cast<std::size_t>(end - p) < length) return false;
        if (p[1] < low || p[1] > high) return false;
        for (std::size_t i = 2; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
        }
        p += length;
    }
    return true;
}

std::string HexDump(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    constexpr std::size_t kPerLine = 16;
    std::string out;
    out.reserve((bytes.size() / kPerLine + 1) * 80);
    for (std::size_t start = 0; start < bytes.size(); start += kPerLine) {
        // Written before each line but the first, so the dump does not end with a break, and no
        // bytes give an empty string.
        if (start > 0) out += "\r\n";
        std::string offset;
        // Builds the offset from its lowest digit, padding to eight and growing beyond that only
        // if needed: 16 gives 0, then 1, then six zeros, which reads 00000010.
        for (std::uint64_t rest = start; rest != 0 || offset.size() < 8; rest >>= 4) {
            offset.insert(offset.begin(), kDigits[rest & 0xF]);
        }
        out += offset;
        out += "  ";
        const std::string_view line = bytes.substr(start, kPerLine);
        for (std::size_t i = 0; i < kPerLine; ++i) {
            if (i == kPerLine / 2) out += ' ';
            if (i < line.size()) {
                const auto byte = static_cast<unsigned char>(line[i]);
                out += kDigits[byte >> 4];
                out += kDigits[byte & 0xF];
                out += ' ';
            } else {
                // Keeps the text column of a short last line under those above it. HexDumpOffset
                // relies on these fixed widths.
                out += "   ";
            }
        }
        out += " |";
        for (const char c : line) {
            // Bytes from 0x80 up become '.' whether char is signed or not: they are either below
            // 0x20 or above 0x7E.
            out += (c >= 0x20 && c <= 0x7E) ? c : '.';
        }
        out += '|';
    }
    return out;
}

}  // namespace quorvent::core
