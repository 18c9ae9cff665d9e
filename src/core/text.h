// The load rule's text transformations.
#pragma once

#include <string>
#include <string_view>

#include "core/codepage.h"

namespace quorvent::core {

// Every line break becomes CR LF. A lead byte of a double-byte code page is
// copied together with the byte after it, which is then never a line break.
std::string NormalizeLineBreaks(std::string_view text, const CodePage& cp);

// The text up to its first zero byte: what an editor can hold.
std::string_view CutAtZero(std::string_view text);

// Both of the above, as a stream's bytes become an editor's text.
std::string TextForEditor(std::string_view bytes, const CodePage& cp);

}  // namespace quorvent::core
