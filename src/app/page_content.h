// How a stream's bytes become what its page shows, and what the page
// remembers of them.
#pragma once

#include <QString>
#include <string>

#include "core/fingerprint.h"
#include "core/text.h"

namespace quorvent::app {

// Whether the editor can show a stream's bytes so that saving the page
// unedited would give the same bytes back; and if not, why.
enum class Fidelity {
    Exact,
    HoldsZero,         // the editor's text would end at the first zero byte: shown as a hex dump
    NotInCodePage,     // bytes the code page has no character for: shown with replacement characters
    BecomesLineBreak,  // characters the editor takes for line breaks (U+2029, U+FDD0, U+FDD1)
};

// What a page knows of the bytes its stream had when they were last read or
// written: enough to write the page back with the same line breaks, and to
// tell later whether the stream still holds those bytes.
struct StreamOrigin {
    core::Fingerprint fingerprint;
    core::LineBreak lineBreak = core::LineBreak::CrLf;
    Fidelity fidelity = Fidelity::Exact;
};

// A stream's bytes as a page shows them: 8-bit text with CR LF line breaks
// (or a hex dump), and what the page remembers. Takes the bytes and lets
// go of them before it returns, so that they and the text are not held at
// once any longer than needed.
struct LoadedStream {
    std::string text;
    StreamOrigin origin;
};
LoadedStream LoadStreamBytes(std::string&& bytes);

// A page's text in the editor's form, and whether the editor keeps it as it
// is; a page that is Exact so far becomes BecomesLineBreak when not.
QString ShownText(const std::string& text, StreamOrigin& origin);

// The tab's tooltip for a page that cannot be edited; empty for one that can.
QString ReadOnlyReason(Fidelity fidelity, bool reserved);

}  // namespace quorvent::app
