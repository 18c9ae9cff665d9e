// A page's character code: how its stream's bytes become the text its
// editor holds and back, and how the code and its refusals read to the user.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text_code.h"

namespace quorvent::app {

// The session's own code page, no BOM: what a page without a stream has.
core::TextCode SessionTextCode();

// The stream's code, found from its bytes.
core::TextCode TextCodeOf(std::string_view bytes);

// UTF-8 without a BOM: the editor holds the stream's bytes as they are
// (bytes that are no UTF-8 show as marks and stay), not a conversion.
bool HoldsBytesAsTheyAre(const core::TextCode& code);

// The text the editor holds for a stream's bytes read in code: the bytes
// themselves, or their UTF-8 form without the BOM.
struct ShownText {
    std::string utf8;
    // Saving the text would not give these bytes back.
    std::optional<core::ReadRefusal> refusal;
};
ShownText TextOfBytes(std::string_view bytes, const core::TextCode& code);

// The stream's bytes for a page's text in code; nothing when a character
// cannot be held, and why in refusal.
struct TextBytes {
    std::string bytes;
    std::optional<core::WriteRefusal> refusal;
};
TextBytes BytesOfText(std::string_view utf8, const core::TextCode& code);

// The codes a page can be reopened in or converted to, in the order the
// menu lists them.
const std::vector<core::TextCode>& ChoosableTextCodes();

// The code as the status bar and menus name it: "Shift_JIS", "UTF-16 LE
// (BOM)".
QString TextCodeName(const core::TextCode& code);

// Why the page opened read-only, in the user's words.
QString ReadRefusalText(const core::ReadRefusal& refusal, const core::TextCode& code);
// Why the page's text was not written: page, line, column and character.
QString WriteRefusalText(const core::WriteRefusal& refusal, const core::TextCode& code, const QString& page);

}  // namespace quorvent::app
