// Code page numbers, their lead bytes, and the names POSIX and iconv use for them.
#include "core/codepage.h"

#include <string>

namespace quorvent::core {

namespace {

// Upper case with '-' and '_' dropped, so that "utf8", "UTF-8" and "Utf_8"
// (all seen in locale names and nl_langinfo answers) meet in one spelling.
std::string CanonicalCodeset(std::string_view name) {
    std::string out;
    out.reserve(name.size());
    for (char c : name) {
        if (c == '-' || c == '_') {
            continue;
        }
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        out.push_back(c);
    }
    return out;
}

struct CodesetAlias {
    std::string_view canonical;
    unsigned id;
};

constexpr CodesetAlias kCodesets[] = {
    {"UTF8", CodePage::kUtf8},
    {"SHIFTJIS", 932},
    {"SJIS", 932},
    {"CP932", 932},
    {"WINDOWS31J", 932},
    {"MSKANJI", 932},
    {"GBK", 936},
    {"GB2312", 936},
    {"CP936", 936},
    {"EUCCN", 936},
    {"GB18030", 54936},
    {"EUCKR", 949},
    {"CP949", 949},
    {"UHC", 949},
    {"BIG5", 950},
    {"CP950", 950},
    {"BIG5HKSCS", 950},
    {"EUCJP", 51932},
    {"ISO2022JP", 50220},
    {"UTF16LE", 1200},
    {"UTF16BE", 1201},
    {"ANSIX3.41968", CodePage::kAscii},
    {"ASCII", CodePage::kAscii},
    {"USASCII", CodePage::kAscii},
    {"CP1250", 1250},
    {"WINDOWS1250", 1250},
    {"CP1251", 1251},
    {"WINDOWS1251", 1251},
    {"CP1252", 1252},
    {"WINDOWS1252", 1252},
    {"CP1253", 1253},
    {"WINDOWS1253", 1253},
    {"CP1254", 1254},
    {"WINDOWS1254", 1254},
    {"CP1255", 1255},
    {"WINDOWS1255", 1255},
    {"CP1256", 1256},
    {"WINDOWS1256", 1256},
    {"CP1257", 1257},
    {"WINDOWS1257", 1257},
    {"CP1258", 1258},
    {"WINDOWS1258", 1258},
    {"ISO88591", 28591},
    {"ISO88592", 28592},
    {"ISO88593", 28593},
    {"ISO88594", 28594},
    {"ISO88595", 28595},
    {"ISO88596", 28596},
    {"ISO88597", 28597},
    {"ISO88598", 28598},
    {"ISO88599", 28599},
    {"ISO885913", 28603},
    {"ISO885915", 28605},
    {"KOI8R", 20866},
    {"KOI8U", 21866},
    {"TIS620", 874},
    {"CP874", 874},
};

struct IconvName {
    unsigned id;
    const char* name;
};

constexpr IconvName kIconvNames[] = {
    {CodePage::kUtf8, "UTF-8"},
    {932, "CP932"},
    {936, "CP936"},
    {949, "CP949"},
    {950, "CP950"},
    {54936, "GB18030"},
    {51932, "EUC-JP"},
    {50220, "ISO-2022-JP"},
    {1200, "UTF-16LE"},
    {1201, "UTF-16BE"},
    {CodePage::kAscii, "ASCII"},
    {1250, "CP1250"},
    {1251, "CP1251"},
    {1252, "CP1252"},
    {1253, "CP1253"},
    {1254, "CP1254"},
    {1255, "CP1255"},
    {1256, "CP1256"},
    {1257, "CP1257"},
    {1258, "CP1258"},
    {28591, "ISO-8859-1"},
    {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"},
    {28594, "ISO-8859-4"},
    {28595, "ISO-8859-5"},
    {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"},
    {28598, "ISO-8859-8"},
    {28599, "ISO-8859-9"},
    {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"},
    {20866, "KOI8-R"},
    {21866, "KOI8-U"},
    {874, "CP874"},
};

constexpr unsigned kFallbackSingleByte = 1252;

}  // namespace

// GB18030 is counted with the double-byte pages: its four-byte sequences
// are two pairs, each a byte 0x81-0xFE followed by a digit, so stepping two
// bytes from every byte in that range lands on character boundaries.
// EUC-JP is not: none of its bytes after the first falls in the ASCII range.
bool CodePage::isDoubleByte() const {
    switch (id_) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 54936:
        return true;
    default:
        return false;
    }
}

bool CodePage::isLeadByte(unsigned char byte) const {
    switch (id_) {
    case 932:
        return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
    case 936:
    case 949:
    case 950:
    case 54936:
        return byte >= 0x81 && byte <= 0xFE;
    default:
        return false;
    }
}

std::optional<CodePage> CodePage::fromKnownCodesetName(std::string_view codeset) {
    const std::string canonical = CanonicalCodeset(codeset);
    for (const CodesetAlias& alias : kCodesets) {
        if (alias.canonical == canonical) {
            return CodePage(alias.id);
        }
    }
    return std::nullopt;
}

CodePage CodePage::fromCodesetName(std::string_view codeset) {
    return fromKnownCodesetName(codeset).value_or(CodePage(kFallbackSingleByte));
}

const char* CodePage::iconvName() const {
    for (const IconvName& entry : kIconvNames) {
        if (entry.id == id_) {
            return entry.name;
        }
    }
    return "CP1252";
}

}  // namespace quorvent::core
