// Each stream in its own character code: which code its bytes are in, their
// text in UTF-8, and the bytes a text is written back with, exact both ways.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/text_code.h"

namespace quorvent::platform {

// How far a detector looks into a stream: enough for its statistics to
// settle, little enough that a big stream costs no more to open.
inline constexpr std::size_t kDetectionSampleBytes = 64 * 1024;

// The code of a stream's bytes: the BOM's code when they start with one; the
// system code page when they are valid in it (no zero byte, no JIS escape);
// else UTF-16 when their zero bytes say so, or what the detector finds among
// UTF-8, Shift_JIS (code page 932), EUC-JP and ISO-2022-JP when the bytes
// are valid in it; else the system code page.
core::TextCode DetectTextCode(std::string_view bytes, const core::CodePage& system);

// A stream's text in UTF-8, without its BOM. With a refusal the text is
// still shown (what the code does not define as U+FFFD), but saving it would
// not give the same bytes back: the page is read-only for that reason.
struct DecodedText {
    std::string utf8;
    std::optional<core::ReadRefusal> refusal;
};
DecodedText DecodeText(std::string_view bytes, const core::TextCode& code);

// A big stream's text handed on a piece at a time (whole characters, about
// pieceBytes each) without the whole text held, where the code's own table
// reads every character of bytes exactly (the double-byte code pages, code
// 932 among them, with no BOM). Nothing, and nothing handed on, when the
// code is read otherwise or some character is not exact (DecodeText then
// gives the text and the reason); else whether the sink took every piece.
std::optional<bool> DecodeInPieces(std::string_view bytes, const core::TextCode& code, std::size_t pieceBytes,
                                   const std::function<bool(std::string_view)>& sink);

// A text's bytes in a code, its BOM in front. With a refusal nothing is
// written (bytes is empty). A character the code holds only as another one
// (U+301C WAVE DASH goes into code 932 as the bytes of U+FF5E) is written;
// readsBackAs then names the first such place, so the page can show what
// its next reading will.
struct EncodedText {
    std::string bytes;
    std::optional<core::WriteRefusal> refusal;
    std::optional<core::TextPlace> readsBackAs;
};
EncodedText EncodeText(std::string_view utf8, const core::TextCode& code);

// What each backend gives the rules above.

// Conversion that stops at the first byte it cannot convert.
struct ExactConversion {
    enum class Stop { Done, Invalid, Truncated, NoConversion };
    std::string out;
    Stop stop = Stop::Done;
    std::size_t at = 0;  // Invalid, Truncated: the offset in the input
};
ExactConversion ConvertExactly(std::string_view in, const core::CodePage& from, const core::CodePage& to);

// The detector's answer for bytes with no BOM, when it names a code this
// program knows.
std::optional<core::CodePage> GuessCodePage(std::string_view sample);

}  // namespace quorvent::platform
