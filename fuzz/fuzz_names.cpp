// Fuzzes the stream-name rules: equality, the reserved names, the forbidden
// characters and the multibyte-aware searches, in Shift-JIS and UTF-8.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"
#include "core/names.h"
#include "fuzz_check.h"

namespace {

using quorvent::core::CodePage;
using quorvent::fuzz::ByteTaker;
namespace core = quorvent::core;

constexpr std::string_view kForbidden = ":/\\*?<>|\"";

std::string Folded(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Which bytes are trail bytes, found walking forward from the start: a lead
// byte with a byte after it takes that byte along.
std::vector<bool> TrailBytes(std::string_view text, const CodePage& cp) {
    std::vector<bool> trail(text.size(), false);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (cp.isLeadByte(static_cast<unsigned char>(text[i])) && i + 1 < text.size()) {
            trail[++i] = true;
        }
    }
    return trail;
}

void CheckEquality(std::string_view a, std::string_view b) {
    FUZZ_CHECK(core::NamesEqual(a, a));
    const bool equal = core::NamesEqual(a, b);
    FUZZ_CHECK(equal == core::NamesEqual(b, a));
    FUZZ_CHECK(equal == (Folded(a) == Folded(b)));
    FUZZ_CHECK(core::NamesEqual(a, Folded(a)));

    bool reserved = false;
    for (const std::string& name : core::ReservedStreamNames()) {
        reserved = reserved || core::NamesEqual(a, name);
    }
    FUZZ_CHECK(core::IsReservedStreamName(a) == reserved);
    FUZZ_CHECK(core::IsReservedStreamName(Folded(a)) == reserved);
}

void CheckSearches(std::string_view text, std::string_view needle, const CodePage& cp, std::string_view delimiters) {
    const std::vector<bool> trail = TrailBytes(text, cp);

    // The backward count of a run of lead bytes must agree with the forward
    // walk; asking at every index costs the length of the run each time, so
    // long texts are sampled.
    const std::size_t stride = text.size() <= 1024 ? 1 : text.size() / 256;
    for (std::size_t i = 0; i < text.size(); i += stride) {
        FUZZ_CHECK(core::IsTrailByte(text, i, cp) == trail[i]);
    }
    FUZZ_CHECK(!core::IsTrailByte(text, text.size(), cp));
    FUZZ_CHECK(!core::IsTrailByte(text, text.size() + 7, cp));

    std::size_t expected = std::string_view::npos;
    for (std::size_t i = 0; i + needle.size() <= text.size(); ++i) {
        if ((i == text.size() || !trail[i]) && text.compare(i, needle.size(), needle) == 0) {
            expected = i;
            break;
        }
    }
    FUZZ_CHECK(core::FindMultibyte(text, needle, cp) == expected);
    if (!cp.isDoubleByte()) {
        FUZZ_CHECK(expected == text.find(needle));
    }

    bool valid = true;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (trail[i]) continue;
        valid = valid && kForbidden.find(text[i]) == std::string_view::npos;
        if (delimiters.find(text[i]) != std::string_view::npos) start = i + 1;
    }
    FUZZ_CHECK(core::IsValidBareName(text, cp) == valid);
    FUZZ_CHECK(core::FileNamePart(text, delimiters, cp) == text.substr(start));
}

void CheckCodesetName(std::string_view name) {
    const CodePage cp = CodePage::fromCodesetName(name);
    const char* iconvName = cp.iconvName();
    FUZZ_CHECK(iconvName != nullptr && iconvName[0] != '\0');
    for (unsigned byte = 0; byte < 0x80; ++byte) {
        FUZZ_CHECK(!cp.isLeadByte(static_cast<unsigned char>(byte)));
    }
}

}  // namespace

// Input: a byte choosing the code page and the path delimiters, a byte
// choosing where the rest splits into two names, then the names.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteTaker take(data, size);
    const std::uint8_t flags = take.byte();
    const CodePage cp((flags & 1) != 0 ? 932 : CodePage::kUtf8);
    const std::string_view delimiters = (flags & 2) != 0 ? std::string_view("\\:") : std::string_view("/");
    const std::uint8_t split = take.byte();
    const std::string_view rest = take.rest();
    const std::size_t at = rest.empty() ? 0 : split % (rest.size() + 1);
    const std::string_view a = rest.substr(0, at);
    const std::string_view b = rest.substr(at);

    CheckEquality(a, b);
    CheckEquality(b, a);
    CheckSearches(a, b, cp, delimiters);
    CheckSearches(b, a, cp, delimiters);
    CheckSearches(rest, b, cp, delimiters);
    CheckCodesetName(a);
    return 0;
}
