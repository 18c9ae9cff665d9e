// The load rule's text transformations.
#pragma once

#include <string>
#include <string_view>

#include "core/codepage.h"

namespace quorvent::core {

// Every line break becomes CR LF. A lead byte of a double-byte code page is
// copied together with the byte after it, which is then never a line break.
std::string NormalizeLineBreaks(std::string_view text, const CodePage& cp);

// The line break a page writes its text back with.
enum class LineBreak { CrLf, Lf };

// LF when the stream's line breaks are all lone LFs (at least one); CR LF
// for CR LF breaks, for none, and for any mix or lone CR. Lead bytes are
// stepped over as NormalizeLineBreaks does.
LineBreak LineBreakOf(std::string_view bytes, const CodePage& cp);

// The same of bytes that come in pieces of any size.
class LineBreakScanner {
public:
    explicit LineBreakScanner(const CodePage& cp) : cp_(cp) {}
    void add(std::string_view bytes);
    LineBreak result() const { return lf_ && !cr_ ? LineBreak::Lf : LineBreak::CrLf; }

private:
    CodePage cp_;
    bool trailNext_ = false;  // the piece before ended with a lead byte
    bool lf_ = false;
    bool cr_ = false;
};

// Well-formed UTF-8 as Unicode defines it: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view bytes);

// All the bytes as lines of an offset, sixteen bytes in hex and those bytes
// as printable ASCII ('.' for any other), the lines separated by CR LF:
//   00000000  61 62 00 0a 0d ff                                 |ab....|
std::string HexDump(std::string_view bytes);

}  // namespace quorvent::core
