// What a page remembers of its stream's bytes, and how it shows them.
#pragma once

#include <QString>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/fingerprint.h"
#include "core/text.h"
#include "core/text_code.h"

namespace quorvent::app {

// Whether saving the page unedited would give its stream's bytes back.
enum class Fidelity {
    Exact,
    // The page's code does not give these bytes back from its text
    // (bytes it does not define, a character with two codes): shown with
    // replacement characters, and why in the origin's refusal.
    NotInCodePage,
};

// What a page knows of the bytes its stream had when they were last read or
// written: enough to type line breaks as the stream has them, and to tell
// later whether the stream still holds those bytes.
struct StreamOrigin {
    core::Fingerprint fingerprint;
    core::LineBreak lineBreak = core::LineBreak::CrLf;
    Fidelity fidelity = Fidelity::Exact;
    // The code the page's text is read and written in: the base's, kept
    // with it so that a save writes the bytes back as they came.
    core::TextCode code;
    std::optional<core::ReadRefusal> refusal;
};

// What a page knows of bytes read in their own code (found from them), or
// in the one given. text, when asked for: what the editor holds for them.
StreamOrigin OriginOf(std::string_view bytes, std::string* text = nullptr);
StreamOrigin OriginOf(std::string_view bytes, const core::TextCode& code, std::string* text = nullptr);
// The origin of bytes just written from the page's text: exact, in the
// code they were written in.
StreamOrigin WrittenOrigin(const core::Fingerprint& fingerprint, const std::optional<StreamOrigin>& was);

// Bytes that are mostly not text (zero bytes, control codes) open in the
// hex view. Only their start is looked at.
inline constexpr std::size_t kTextSampleBytes = 64 * 1024;
bool MostlyNotText(std::string_view bytes);
// The hex view is for bytes that are no text in the page's code: UTF-16's
// zero bytes are text.
bool ShownAsHex(std::string_view bytes, const StreamOrigin& origin);

// The tab's tooltip for a page that cannot be edited; empty for one that can.
QString ReadOnlyReason(Fidelity fidelity, bool reserved);
QString ReadOnlyReason(const StreamOrigin& origin, bool reserved);

}  // namespace quorvent::app
