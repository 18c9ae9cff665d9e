// Stream-name rules: equality, reserved names, forbidden characters, and the
// byte searches that must not stop inside a double-byte character.
#include "core/names.h"

namespace quorvent::core {

namespace {

constexpr std::string_view kForbiddenInBareName = ":/\\*?<>|\"";

// The index of the character that follows the one starting at index. A lead
// byte at the very end stands alone.
std::size_t NextCharStart(std::string_view text, std::size_t index, const CodePage& cp) {
    if (cp.isLeadByte(static_cast<unsigned char>(text[index])) && index + 1 < text.size()) {
        return index + 2;
    }
    return index + 1;
}

}  // namespace

const std::array<std::string, 4>& ReservedStreamNames() {
    // The hex escape is closed off on purpose: "\x05D..." would read as 0x5D.
    static const std::array<std::string, 4> names = {
        std::string(":\x05") + "DocumentSummaryInformation",
        std::string(":\x05") + "SebiesnrMkudrfcoIaamtykdDa",
        std::string(":\x05") + "SummaryInformation",
        std::string(":{4c8cc155-6c1e-11d1-8e41-00c04fb9386d}"),
    };
    return names;
}

unsigned char FoldAsciiLetter(unsigned char byte) {
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte - 'A' + 'a') : byte;
}

bool NamesEqual(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldAsciiLetter(static_cast<unsigned char>(a[i])) != FoldAsciiLetter(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

bool IsReservedStreamName(std::string_view streamName) {
    for (const std::string& reserved : ReservedStreamNames()) {
        if (NamesEqual(streamName, reserved)) {
            return true;
        }
    }
    return false;
}

bool IsNamedStreamName(std::string_view streamName, SecondColon secondColon) {
    const std::string_view refused =
        secondColon == SecondColon::Refused ? std::string_view(":\0", 2) : std::string_view("\0", 1);
    return streamName.size() > 1 && streamName.front() == ':' &&
           streamName.find_first_of(refused, 1) == std::string_view::npos;
}

// Counting back over the run of lead bytes keeps this O(run) for a single
// question; the searches below walk forward instead, which is the same rule
// (a run of lead bytes pairs up from its start) at O(n) for the whole text.
bool IsTrailByte(std::string_view text, std::size_t index, const CodePage& cp) {
    if (!cp.isDoubleByte() || index == 0 || index >= text.size()) {
        return false;
    }
    std::size_t run = 0;
    for (std::size_t i = index; i > 0 && cp.isLeadByte(static_cast<unsigned char>(text[i - 1])); --i) {
        ++run;
    }
    return run % 2 == 1;
}

std::size_t FindMultibyte(std::string_view text, std::string_view needle, const CodePage& cp) {
    if (!cp.isDoubleByte()) {
        return text.find(needle);
    }
    if (needle.empty()) {
        return 0;
    }
    for (std::size_t i = 0; i < text.size() && text.size() - i >= needle.size(); i = NextCharStart(text, i, cp)) {
        if (text.compare(i, needle.size(), needle) == 0) {
            return i;
        }
    }
    return std::string_view::npos;
}

bool IsValidBareName(std::string_view bareName, const CodePage& cp) {
    for (std::size_t i = 0; i < bareName.size(); i = NextCharStart(bareName, i, cp)) {
        if (kForbiddenInBareName.find(bareName[i]) != std::string_view::npos) {
            return false;
        }
    }
    return true;
}

std::string FileNamePart(std::string_view path, std::string_view delimiters, const CodePage& cp) {
    std::size_t start = 0;
    for (std::size_t i = 0; i < path.size(); i = NextCharStart(path, i, cp)) {
        if (delimiters.find(path[i]) != std::string_view::npos) {
            start = i + 1;
        }
    }
    return std::string(path.substr(start));
}

}  // namespace quorvent::core
