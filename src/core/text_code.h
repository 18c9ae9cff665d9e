// A page's character code (a code page and the byte order mark its stream
// starts with) and the reasons a text cannot pass through it unchanged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/codepage.h"

namespace quorvent::core {

// Code page numbers of the codes a stream may be read in beside the ones
// CodePage already names, as Windows numbers them.
inline constexpr unsigned kUtf16Le = 1200;
inline constexpr unsigned kUtf16Be = 1201;
inline constexpr unsigned kIso2022Jp = 50220;
inline constexpr unsigned kEucJp = 51932;

enum class Bom { None, Utf8, Utf16Le, Utf16Be };

struct TextCode {
    CodePage codePage;
    Bom bom = Bom::None;
    friend bool operator==(const TextCode&, const TextCode&) = default;
};

// The mark at the front of bytes, if any; UTF-16's is taken only with an
// even length, since a lone FF FE in front of an odd count of bytes is no
// text of 16-bit units.
Bom BomOf(std::string_view bytes);
std::string_view BomBytes(Bom bom);
// The code a BOM stands for.
CodePage CodePageOfBom(Bom bom);

// Where a character sits in a text: its byte offset, and its line and
// column (both from 1, the column counted in characters).
struct TextPlace {
    std::size_t offset = 0;
    std::size_t line = 1;
    std::size_t column = 1;
    bool operator==(const TextPlace&) const = default;
};
TextPlace PlaceInUtf8(std::string_view utf8, std::size_t offset);

// The start of the UTF-8 character that holds byte offset.
std::size_t Utf8CharacterStart(std::string_view utf8, std::size_t offset);
// The character at offset (its bytes), or one byte when it is broken.
std::string_view Utf8CharacterAt(std::string_view utf8, std::size_t offset);

// Why a stream's bytes, read in a code, would not be written back the same.
struct ReadRefusal {
    enum class Kind {
        // bytes the code does not define (offset: the first of them)
        InvalidSequence,
        // a character cut off by the end of the stream
        Truncated,
        // a character the code writes with other bytes than these (code
        // 932's NEC and IBM rows hold characters twice)
        TwoCodes,
        // the text would end or switch shifts with other escape sequences
        // (ISO-2022-JP)
        ShiftSequences,
        // the system has no conversion for the code
        NoConversion,
    };
    Kind kind = Kind::InvalidSequence;
    std::size_t offset = 0;  // in the stream's bytes, the BOM counted
    std::string character;   // TwoCodes: the character, in UTF-8
    std::string original;    // TwoCodes: its bytes in the stream
    std::string rewritten;   // TwoCodes: the bytes a save would write
    friend bool operator==(const ReadRefusal&, const ReadRefusal&) = default;
};

// Why a text cannot be written in a code.
struct WriteRefusal {
    enum class Kind {
        // the character has no form in the code
        NoForm,
        // the text itself is no well-formed UTF-8
        InvalidText,
        NoConversion,
    };
    Kind kind = Kind::NoForm;
    TextPlace place;
    std::string character;  // in UTF-8
    friend bool operator==(const WriteRefusal&, const WriteRefusal&) = default;
};

}  // namespace quorvent::core
