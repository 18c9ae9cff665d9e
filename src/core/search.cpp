// Literal search over bytes, line numbers and line-break kinds.
#include "core/search.h"

#include <algorithm>
#include <cstring>

#include "core/text.h"

namespace quorvent::core {

namespace {

unsigned char AsciiLower(unsigned char byte) { return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte; }

// The width of one dump line with its CR LF, and where the first byte's
// digits begin: "00000000  " then "xx " per byte, one more space after the
// eighth.
constexpr std::size_t kDumpLine = 80;
constexpr std::size_t kDumpDigits = 10;
constexpr std::size_t kPerLine = 16;

}  // namespace

bool IsWordByte(unsigned char byte) {
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           byte == '_' || byte >= 0x80;
}

// An edge fails only when the bytes on both sides of it are word bytes, so a match whose own first
// or last byte is punctuation passes at that end whatever stands next to it: "(x" in "a(x " counts
// as whole. The start and end of the text need no neighbour.
bool IsWholeWord(std::string_view text, std::size_t begin, std::size_t end) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    if (begin > 0 && begin < text.size() && IsWordByte(at(begin - 1)) && IsWordByte(at(begin))) return false;
    if (end > begin && end < text.size() && IsWordByte(at(end - 1)) && IsWordByte(at(end))) return false;
    return true;
}

// The needle is folded once here, so the searches fold only the text's bytes and compare them with
// needle_ as it stands.
LiteralFinder::LiteralFinder(std::string needle, bool matchCase, bool wholeWord)
    : needle_(std::move(needle)), matchCase_(matchCase), wholeWord_(wholeWord) {
    if (!matchCase_)
        for (char& c : needle_) c = static_cast<char>(AsciiLower(static_cast<unsigned char>(c)));
}

unsigned char LiteralFinder::Fold(unsigned char byte) const { return matchCase_ ? byte : AsciiLower(byte); }

// Checks no bounds: the caller must make sure that at + needle_.size() does not pass the end of
// the text.
bool LiteralFinder::SameAt(std::string_view text, std::size_t at) const {
    if (matchCase_) return std::memcmp(text.data() + at, needle_.data(), needle_.size()) == 0;
    for (std::size_t i = 0; i < needle_.size(); ++i)
        if (AsciiLower(static_cast<unsigned char>(text[at + i])) != static_cast<unsigned char>(needle_[i]))
            return false;
    return true;
}

std::optional<std::size_t> LiteralFinder::Scan(std::string_view text, std::size_t from) const {
    const std::size_t m = needle_.size();
    // The size test has to come before the subtraction, which would wrap for a text shorter than
    // the needle. An empty needle matches nowhere, and ScanBlocks may rely on m >= 1 and from <=
    // text.size() - m.
    if (m == 0 || text.size() < m || from > text.size() - m) return std::nullopt;
    if (m == 1 && matchCase_) {
        const void* hit = std::memchr(text.data() + from, needle_[0], text.size() - from);
        if (!hit) return std::nullopt;
        return static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
    }
    return matchCase_ ? ScanBlocks<false>(text, from) : ScanBlocks<true>(text, from);
}

// Candidates are the places where the needle's first and last bytes stand,
// looked for a block at a time: plain loops of a fixed count, which the
// compiler turns into vector instructions; only a block that holds one is
// looked at closely. In text, that is a few blocks in a hundred.
template <bool kFold>
std::optional<std::size_t> LiteralFinder::ScanBlocks(std::string_view text, std::size_t from) const {
    constexpr std::size_t kBlock = 32;
    const auto fold = [](unsigned char byte) { return kFold ? AsciiLower(byte) : byte; };
    const std::size_t m = needle_.size();
    const auto first = static_cast<unsigned char>(needle_[0]);
    const auto last = static_cast<unsigned char>(needle_[m - 1]);
    const auto* const bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t stop = text.size() - m;  // the last place a match may begin
    const auto candidate = [&](std::size_t at) {
        return fold(bytes[at]) == first && fold(bytes[at + m - 1]) == last && SameAt(text, at);
    };
    std::size_t at = from;
    // at never passes stop, so the unsigned difference cannot wrap, and the furthest read, at + 31
    // + m - 1, stays inside the text. With 100 bytes and a needle of 5, stop is 95: blocks begin
    // at 0 and 32, and the loop below takes places 64 to 95.
    for (; stop - at >= kBlock; at += kBlock) {
        const unsigned char* p = bytes + at;
        unsigned char any = 0;
        for (std::size_t i = 0; i < kBlock; ++i)
            any |= static_cast<unsigned char>(int{fold(p[i]) == first} & int{fold(p[i + m - 1]) == last});
        if (!any) continue;
        // The block test compared only two bytes of the needle, so every place may still fail
        // here; the scan then goes on with the next block.
        for (std::size_t i = 0; i < kBlock; ++i)
            if (candidate(at + i)) return at + i;
    }
    for (; at <= stop; ++at)
        if (candidate(at)) return at;
    return std::nullopt;
}

std::optional<Match> LiteralFinder::next(std::string_view text, std::size_t from) const {
    // A hit refused by the whole-word test moves the search on by one byte, not by the needle's
    // length, since the next hit may overlap it. For "a a" in "ba a a" the hit at 1 is refused and
    // the one at 3 is found.
    for (std::optional<std::size_t> at = Scan(text, from); at; at = Scan(text, *at + 1)) {
        const Match match{*at, *at + needle_.size()};
        if (!wholeWord_ || IsWholeWord(text, match.begin, match.end)) return match;
    }
    return std::nullopt;
}

std::optional<Match> LiteralFinder::previous(std::string_view text, std::size_t before) const {
    const std::size_t m = needle_.size();
    if (m == 0 || text.size() < m || before == 0) return std::nullopt;
    // Starts at the last place where the needle fits and that lies below before; the match itself
    // may reach past before. In "abcabc", "abc" with before 4 is found at 3. The + 1 pairs with
    // at-- so that place 0 is tried and the unsigned counter ends the loop there.
    for (std::size_t at = std::min(before - 1, text.size() - m) + 1; at-- > 0;) {
        if (Fold(static_cast<unsigned char>(text[at])) != static_cast<unsigned char>(needle_[0]) || !SameAt(text, at))
            continue;
        if (!wholeWord_ || IsWholeWord(text, at, at + m)) return Match{at, at + m};
    }
    return std::nullopt;
}

// pos_ and line_ carry over between calls, so each call reads only the stretch since the last one.
// A break byte belongs to the line it ends, because only breaks before pos are counted.
std::size_t LineCounter::lineOf(std::size_t pos) {
    pos = std::min(pos, text_.size());
    while (pos_ < pos) {
        const void* found = std::memchr(text_.data() + pos_, '\n', pos - pos_);
        const std::size_t lf = found ? static_cast<std::size_t>(static_cast<const char*>(found) - text_.data()) : pos;
        // Lone CRs end lines too; they are rare, so only the stretch before
        // the next LF is looked at for them.
        for (const char* cr = static_cast<const char*>(std::memchr(text_.data() + pos_, '\r', lf - pos_)); cr;) {
            const auto at = static_cast<std::size_t>(cr - text_.data());
            // Looks at the whole text, not just up to pos: in "a\r\nb", asking for position 2 must
            // not count the CR, as the LF at 2 will count for the pair in a later call.
            if (at + 1 >= text_.size() || text_[at + 1] != '\n') ++line_;
            cr = at + 1 < lf ? static_cast<const char*>(std::memchr(cr + 1, '\r', lf - at - 1)) : nullptr;
        }
        if (!found) {
            pos_ = pos;
            break;
        }
        ++line_;
        pos_ = lf + 1;
    }
    return line_;
}

// A pos on a break gives the line that the break ends; between the CR and LF of a pair the result
// is empty.
Match LineAround(std::string_view text, std::size_t pos) {
    pos = std::min(pos, text.size());
    std::size_t begin = pos;
    while (begin > 0 && text[begin - 1] != '\n' && text[begin - 1] != '\r') --begin;
    std::size_t end = pos;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') ++end;
    return {begin, end};
}

LineBreakMix SurveyLineBreaks(std::string_view text) {
    LineBreakSurvey survey;
    survey.add(text);
    return survey.result();
}

void LineBreakSurvey::add(std::string_view text) {
    // Once mixed, always mixed; a CR at the end of the last piece does not
    // count yet.
    const auto mixed = [this] { return int(lf_) + int(crlf_) + int(cr_) > 1; };
    // An empty piece leaves crAtEnd_ set, so the CR still waits for the byte that really follows
    // it.
    if (text.empty() || mixed()) return;
    std::size_t at = 0;
    // The first byte settles the CR left over from the previous piece. An LF completes the pair
    // and is skipped, or the loop would count it again as a lone LF.
    if (crAtEnd_) {
        crAtEnd_ = false;
        if (text[0] == '\n') {
            crlf_ = true;
            at = 1;
        } else {
            cr_ = true;
        }
    }
    while (at < text.size()) {
        const void* found = std::memchr(text.data() + at, '\n', text.size() - at);
        if (!found) {
            // A CR at the very end may be the first half of a CR LF.
            std::size_t stop = text.size();
            if (text[stop - 1] == '\r') {
                crAtEnd_ = true;
                --stop;
            }
            if (std::memchr(text.data() + at, '\r', stop - at)) cr_ = true;
            break;
        }
        const auto end = static_cast<std::size_t>(static_cast<const char*>(found) - text.data());
        // A CR other than the one before this LF stands alone.
        const bool crBefore = end > at && text[end - 1] == '\r';
        // Leaves the pair's own CR out of the search. In "a\r\r\nb" the LF is at 3 and crStop is
        // 2, so the CR at 1 is found and the text is mixed.
        const std::size_t crStop = crBefore ? end - 1 : end;
        if (std::memchr(text.data() + at, '\r', crStop - at)) cr_ = true;
        if (crBefore)
            crlf_ = true;
        else
            lf_ = true;
        at = end + 1;
        if (mixed()) return;
    }
}

LineBreakMix LineBreakSurvey::result() const {
    // A waiting CR counts here without being settled, so more pieces may follow: "a\r" gives Cr,
    // and CrLf once "\n" is added.
    const bool cr = cr_ || crAtEnd_;
    const int kinds = int(lf_) + int(crlf_) + int(cr);
    if (kinds > 1) return LineBreakMix::Mixed;
    if (lf_) return LineBreakMix::Lf;
    if (crlf_) return LineBreakMix::CrLf;
    if (cr) return LineBreakMix::Cr;
    return LineBreakMix::None;
}

std::size_t HexDumpOffset(std::size_t byte) {
    const std::size_t column = byte % kPerLine;
    return byte / kPerLine * kDumpLine + kDumpDigits + column * 3 + (column >= kPerLine / 2 ? 1 : 0);
}

std::size_t ByteAtHexDumpOffset(std::size_t place, std::size_t byteCount) {
    const std::size_t line = place / kDumpLine;
    const std::size_t column = place % kDumpLine;
    std::size_t index = 0;
    if (column > kDumpDigits) {
        std::size_t into = column - kDumpDigits;
        // Takes the gap's extra space out again before dividing: place 115 is column 35, so into
        // goes from 25 to 24 and the index is 8, which gives byte 24.
        if (into > kPerLine / 2 * 3) --into;
        // Places in the text column to the right of the digits all fall on the line's last byte.
        index = std::min(into / 3, kPerLine - 1);
    }
    // A place past the dumped bytes gives byteCount, one past the last byte.
    return std::min(line * kPerLine + index, byteCount);
}

std::string HexDumpLine(std::string_view bytes, std::size_t offset) {
    const std::size_t start = offset / kPerLine * kPerLine;
    // Only this line's bytes are dumped, so the offset in front must be rewritten: for offset 0x2a
    // it becomes 00000020. Eight digits hold the low 32 bits of start.
    std::string line = HexDump(bytes.substr(start, kPerLine));
    static constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0, rest = start; i < 8; ++i, rest >>= 4) line[7 - i] = kDigits[rest & 0xF];
    return line;
}

}  // namespace quorvent::core
