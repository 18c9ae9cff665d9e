// The POSIX side of text: the locale's code page, its order of names, and
// conversions between a code page and UTF-8 through iconv.
#include <iconv.h>
#include <langinfo.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <cwctype>
#include <optional>

#include "core/ordering.h"
#include "platform/posix/iconv_posix.h"
#include "platform/streams.h"

namespace quorvent::platform {
namespace {

constexpr std::string_view kUtf8Replacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr std::string_view kCodePageReplacement = "?";

// Folds case character by character in the locale's own terms; false when
// the text is not valid in the locale's codeset (or holds a NUL, which
// wcscoll could not see past).
bool ToFoldedWide(std::string_view text, std::wstring& out) {
    std::mbstate_t state{};
    out.clear();
    while (!text.empty()) {
        wchar_t wide = 0;
        const std::size_t used = std::mbrtowc(&wide, text.data(), text.size(), &state);
        if (used == 0 || used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
            return false;
        }
        out.push_back(static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(wide))));
        text.remove_prefix(used);
    }
    return true;
}

// The length of the UTF-8 sequence at the front of text when it is well
// formed, else 1: what to step over when a character cannot be converted.
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto lead = static_cast<unsigned char>(text[0]);
    std::size_t length = 1;
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    if (length > text.size()) return 1;
    for (std::size_t i = 1; i < length; ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) return 1;
    }
    return length;
}

std::size_t OneByte(std::string_view) { return 1; }

// Converts what it can and puts replacement where it cannot, stepping over
// the bad input by skip(). Without a converter (an unknown code page) only
// ASCII passes.
template <class Skip>
std::string Convert(std::string_view input, const char* to, const char* from, std::string_view replacement,
                    const Skip& skip) {
    std::string out;
    const iconv_t converter = posix::SharedConverter(to, from);
    if (converter == posix::kNoConverter) {
        while (!input.empty()) {
            if (static_cast<unsigned char>(input[0]) < 0x80) {
                out.push_back(input[0]);
                input.remove_prefix(1);
            } else {
                out.append(replacement);
                input.remove_prefix(skip(input));
            }
        }
        return out;
    }

    out.resize(input.size() * 2 + 16);
    std::size_t written = 0;
    for (;;) {
        const posix::IconvStop stop = posix::ConvertUntilStop(converter, input, out, written);
        // Nothing is left to replace once the input is all taken.
        if (stop.code == 0 || stop.at == input.size()) break;
        // What the target cannot hold, or broken input: replaced, and the
        // conversion goes on after it from the initial state.
        if (out.size() < written + replacement.size()) out.resize((written + replacement.size()) * 2);
        out.replace(written, replacement.size(), replacement);
        written += replacement.size();
        input.remove_prefix(stop.at);
        input.remove_prefix(skip(input));
        (void)iconv(converter, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(written);
    return out;
}

// The C/POSIX locale names ASCII as its codeset, and a machine or container
// without any locale set up runs in it. Its users still have UTF-8 names and
// text; Qt takes file names as UTF-8 there and current language runtimes do
// the same. A codeset this program cannot name would only be guessed at, so
// it is taken for UTF-8 too rather than for some single-byte page.
std::optional<core::CodePage> LocaleCodePage() {
    const char* codeset = nl_langinfo(CODESET);
    if (codeset == nullptr) return std::nullopt;
    const std::optional<core::CodePage> cp = core::CodePage::fromKnownCodesetName(codeset);
    if (!cp || cp->id() == core::CodePage::kAscii) return std::nullopt;
    return cp;
}

// The C locale orders bytes, and its character functions know only ASCII,
// so UTF-8 names would all count as unreadable there. Byte order with ASCII
// letters folded is that locale's own order, ignoring case.
bool LocaleOrdersBytes() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset == nullptr || *codeset == '\0' ||
           core::CodePage::fromKnownCodesetName(codeset) == core::CodePage(core::CodePage::kAscii);
}

}  // namespace

core::CodePage SystemCodePage() { return LocaleCodePage().value_or(core::CodePage(core::CodePage::kUtf8)); }

bool NamesAreUnicode() { return false; }

std::string_view PathDelimiters() { return "/"; }

int LocaleCompareIgnoreCase(std::string_view a, std::string_view b) {
    if (LocaleOrdersBytes()) return core::CompareIgnoringAsciiCase(a, b);
    std::wstring wideA;
    std::wstring wideB;
    const bool readA = ToFoldedWide(a, wideA);
    const bool readB = ToFoldedWide(b, wideB);
    if (readA && readB) return std::wcscoll(wideA.c_str(), wideB.c_str());
    // Names the locale can read come first and the rest after them in byte
    // order; mixing the two orders pair by pair would not be an order at all.
    if (readA != readB) return readA ? -1 : 1;
    return core::CompareIgnoringAsciiCase(a, b);
}

// With UTF-8 on both sides the bytes pass as they are: the editor replaces
// broken sequences itself when it takes the text.
std::string CodePageToUtf8(std::string_view bytes, const core::CodePage& cp) {
    if (cp.id() == core::CodePage::kUtf8) return std::string(bytes);
    return Convert(bytes, "UTF-8", cp.iconvName(), kUtf8Replacement, OneByte);
}

std::string Utf8ToCodePage(std::string_view utf8, const core::CodePage& cp) {
    if (cp.id() == core::CodePage::kUtf8) return std::string(utf8);
    return Convert(utf8, cp.iconvName(), "UTF-8", kCodePageReplacement, Utf8SequenceLength);
}

}  // namespace quorvent::platform
