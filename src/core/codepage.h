// The code page that 8-bit text (paths, stream names, editor text) is held in.
#pragma once

#include <optional>
#include <string_view>

namespace quorvent::core {

// A code page is identified by its Windows number (65001 for UTF-8). Only
// the double-byte pages 932, 936, 949 and 950 (and GB18030, 54936, whose
// four-byte characters step like two double-byte ones) have lead bytes; in
// UTF-8 a continuation byte never equals an ASCII byte, so it needs none.
class CodePage {
public:
    static constexpr unsigned kUtf8 = 65001;
    static constexpr unsigned kAscii = 20127;

    constexpr explicit CodePage(unsigned id = kUtf8) : id_(id) {}

    constexpr unsigned id() const { return id_; }
    bool isDoubleByte() const;
    bool isLeadByte(unsigned char byte) const;

    // Maps a POSIX codeset name ("UTF-8", "SHIFT_JIS", "EUC-KR", ...) to a
    // code page; unknown names give a single-byte page (1252).
    static CodePage fromCodesetName(std::string_view codeset);
    // The same, with nothing for a name it does not know.
    static std::optional<CodePage> fromKnownCodesetName(std::string_view codeset);

    // The iconv name of this code page ("CP932", "UTF-8", ...); "CP1252" for
    // a number it does not know.
    const char* iconvName() const;

    friend bool operator==(CodePage a, CodePage b) { return a.id_ == b.id_; }

private:
    unsigned id_;
};

}  // namespace quorvent::core
