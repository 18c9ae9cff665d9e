// Byte order marks and places in UTF-8 text.
#include "core/text_code.h"

namespace quorvent::core {

namespace {

constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";

// Continuation bytes have the form 10xxxxxx, so the top two bits decide: A9 masks to 80, C3 to C0.
bool IsContinuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

}  // namespace

Bom BomOf(std::string_view bytes) {
    if (bytes.starts_with(kUtf8Bom)) return Bom::Utf8;
    if (bytes.size() % 2 == 0) {
        if (bytes.starts_with(kUtf16LeBom)) return Bom::Utf16Le;
        if (bytes.starts_with(kUtf16BeBom)) return Bom::Utf16Be;
    }
    return Bom::None;
}

// The views point at string constants and stay valid after the call; None gives an empty one.
std::string_view BomBytes(Bom bom) {
    switch (bom) {
    case Bom::Utf8:
        return kUtf8Bom;
    case Bom::Utf16Le:
        return kUtf16LeBom;
    case Bom::Utf16Be:
        return kUtf16BeBom;
    case Bom::None:
        break;
    }
    return {};
}

CodePage CodePageOfBom(Bom bom) {
    switch (bom) {
    case Bom::Utf16Le:
        return CodePage(kUtf16Le);
    case Bom::Utf16Be:
        return CodePage(kUtf16Be);
    case Bom::Utf8:
    case Bom::None:
        break;
    }
    return CodePage(CodePage::kUtf8);
}

std::size_t Utf8CharacterStart(std::string_view utf8, std::size_t offset) {
    if (offset >= utf8.size()) return utf8.size();
    // A character is at most four bytes: a longer run of continuation bytes
    // is broken text, whose every byte counts as a character of its own.
    for (std::size_t back = 0; back < 4 && back <= offset; ++back) {
        // For the bytes E2 82 AC and offset 2, this steps back over AC and 82 to E2 and returns 0.
        if (!IsContinuation(utf8[offset - back])) return offset - back;
    }
    return offset;
}

std::string_view Utf8CharacterAt(std::string_view utf8, std::size_t offset) {
    if (offset >= utf8.size()) return {};
    // The byte at offset is taken unexamined, so offset should be a character's start, as
    // Utf8CharacterStart finds it.
    std::size_t end = offset + 1;
    while (end < utf8.size() && end - offset < 4 && IsContinuation(utf8[end])) ++end;
    return utf8.substr(offset, end - offset);
}

TextPlace PlaceInUtf8(std::string_view utf8, std::size_t offset) {
    TextPlace place;
    place.offset = offset;
    std::size_t lineStart = 0;
    // An offset past the end gives the line and column after the last byte, while place.offset
    // keeps the value passed.
    for (std::size_t i = 0; i < offset && i < utf8.size(); ++i) {
        if (utf8[i] == '\n') {
            ++place.line;
            lineStart = i + 1;
        }
    }
    for (std::size_t i = lineStart; i < offset && i < utf8.size(); ++i) {
        if (!IsContinuation(utf8[i])) ++place.column;
    }
    return place;
}

}  // namespace quorvent::core
