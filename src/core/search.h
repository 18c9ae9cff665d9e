// Finding words in a page's bytes: the literal search every find command
// starts with, line numbers of its hits, the kind of line breaks a text
// uses, and where a byte sits in the hex view's dump.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quorvent::core {

struct Match {
    std::size_t begin = 0;
    std::size_t end = 0;
    friend bool operator==(const Match&, const Match&) = default;
};

// Letters, digits and "_" of ASCII, and every byte of a multibyte
// character, as the editor's own word rule has it.
bool IsWordByte(unsigned char byte);

// Whether [begin, end) of the text starts and ends at word boundaries.
bool IsWholeWord(std::string_view text, std::size_t begin, std::size_t end);

// A literal needle found in UTF-8 or single-byte text. Case folding is
// ASCII's: the bytes of a multibyte character are never folded, so a
// folded needle cannot match half of one.
class LiteralFinder {
public:
    LiteralFinder(std::string needle, bool matchCase, bool wholeWord);

    bool empty() const { return needle_.empty(); }
    // The first match that begins at or after from.
    std::optional<Match> next(std::string_view text, std::size_t from) const;
    // The last match that begins before before.
    std::optional<Match> previous(std::string_view text, std::size_t before) const;

private:
    std::optional<std::size_t> Scan(std::string_view text, std::size_t from) const;
    template <bool kFold>
    std::optional<std::size_t> ScanBlocks(std::string_view text, std::size_t from) const;
    bool SameAt(std::string_view text, std::size_t at) const;
    unsigned char Fold(unsigned char byte) const;

    std::string needle_;  // folded when the case does not count
    bool matchCase_;
    bool wholeWord_;
};

// Counts lines forward through a text as the editor does: CR LF, a lone LF
// and a lone CR each end a line. Positions must not go back.
class LineCounter {
public:
    explicit LineCounter(std::string_view text) : text_(text) {}
    // The 0-based line of the byte at pos.
    std::size_t lineOf(std::size_t pos);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_ = 0;
};

// The line around pos, without its break.
Match LineAround(std::string_view text, std::size_t pos);

// The line breaks a text holds.
enum class LineBreakMix { None, Lf, CrLf, Cr, Mixed };
LineBreakMix SurveyLineBreaks(std::string_view text);

// The same of a text given in pieces cut anywhere, even between CR and LF.
class LineBreakSurvey {
public:
    void add(std::string_view piece);
    // Of what was given, as if the text ended there.
    LineBreakMix result() const;

private:
    bool lf_ = false;
    bool crlf_ = false;
    bool cr_ = false;
    bool crAtEnd_ = false;  // the last piece ended with a CR
};

// Where the byte at offset starts in HexDump's text, and back: the byte
// whose two digits are at or before a place in the dump.
std::size_t HexDumpOffset(std::size_t byte);
std::size_t ByteAtHexDumpOffset(std::size_t place, std::size_t byteCount);
// The line of HexDump's text that shows the byte at offset.
std::string HexDumpLine(std::string_view bytes, std::size_t offset);

}  // namespace quorvent::core
