// What a page remembers of its stream's bytes, and how it shows them.
#pragma once

#include <QString>
#include <cstddef>
#include <string_view>

#include "core/fingerprint.h"
#include "core/text.h"

namespace quorvent::app {

// Whether saving the page unedited would give its stream's bytes back.
enum class Fidelity {
    Exact,
    // The code page is not the editor's own and has no character for some
    // bytes: shown with replacement characters.
    NotInCodePage,
};

// What a page knows of the bytes its stream had when they were last read or
// written: enough to type line breaks as the stream has them, and to tell
// later whether the stream still holds those bytes.
struct StreamOrigin {
    core::Fingerprint fingerprint;
    core::LineBreak lineBreak = core::LineBreak::CrLf;
    Fidelity fidelity = Fidelity::Exact;
};

StreamOrigin OriginOf(std::string_view bytes);

// Bytes that are mostly not text (zero bytes, control codes) open in the
// hex view. Only their start is looked at.
inline constexpr std::size_t kTextSampleBytes = 64 * 1024;
bool MostlyNotText(std::string_view bytes);

// The tab's tooltip for a page that cannot be edited; empty for one that can.
QString ReadOnlyReason(Fidelity fidelity, bool reserved);

}  // namespace quorvent::app
