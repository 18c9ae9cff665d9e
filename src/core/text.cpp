// How a stream's bytes become an editor's text: CR LF line breaks, cut at the first zero byte.
#include "core/text.h"

namespace quorvent::core {

std::string NormalizeLineBreaks(std::string_view text, const CodePage& cp) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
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

std::string_view CutAtZero(std::string_view text) {
    return text.substr(0, text.find('\0'));
}

// Cutting first gives the same text as normalising first (no line break
// produces or swallows a zero byte, and a lead byte before the zero is
// copied alone either way) and spares normalising a tail that is dropped.
std::string TextForEditor(std::string_view bytes, const CodePage& cp) {
    return NormalizeLineBreaks(CutAtZero(bytes), cp);
}

}  // namespace quorvent::core
