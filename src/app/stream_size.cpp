#include "app/stream_size.h"

#include <array>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "platform/streams.h"

namespace quorvent::app {

// A character of the first plane takes the same bytes wherever it stands
// (the code pages the session may have are stateless), so each is
// converted once per code page and looked up after: a count costs a table
// look-up per character, not a conversion.
class FirstPlaneLengths {
public:
    explicit FirstPlaneLengths(core::CodePage cp) : cp_(cp) { lengths_.fill(0); }
    std::size_t of(char32_t c, std::string_view character) {
        std::uint8_t& known = lengths_[c];
        if (known == 0) known = static_cast<std::uint8_t>(platform::Utf8ToCodePage(character, cp_).size() + 1);
        return known - 1U;
    }

private:
    core::CodePage cp_;
    std::array<std::uint8_t, 0x10000> lengths_;
};

namespace {

FirstPlaneLengths& LengthsFor(core::CodePage cp) {
    // The window's thread only; a test may switch code pages.
    static std::unordered_map<unsigned, std::unique_ptr<FirstPlaneLengths>> tables;
    std::unique_ptr<FirstPlaneLengths>& table = tables[cp.id()];
    if (!table) table = std::make_unique<FirstPlaneLengths>(cp);
    return *table;
}

int SequenceLength(unsigned char lead) {
    if (lead < 0xC0) return 1;  // a stray continuation byte stands alone
    if (lead < 0xE0) return 2;
    if (lead < 0xF0) return 3;
    return 4;
}

}  // namespace

StreamSizeCount::StreamSizeCount(core::CodePage cp) : cp_(cp), lengths_(&LengthsFor(cp)) {}

std::size_t StreamSizeCount::CharacterBytes(std::string_view character) const {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(character[i]); };
    bool whole = character.size() >= 2 && character.size() <= 3;
    for (std::size_t i = 1; whole && i < character.size(); ++i) whole = (byte(i) & 0xC0) == 0x80;
    if (whole) {
        const char32_t c = character.size() == 2
                               ? ((byte(0) & 0x1FU) << 6) | (byte(1) & 0x3FU)
                               : ((byte(0) & 0x0FU) << 12) | ((byte(1) & 0x3FU) << 6) | (byte(2) & 0x3FU);
        return lengths_->of(c, character);
    }
    return platform::Utf8ToCodePage(character, cp_).size();
}

void StreamSizeCount::add(std::string_view utf8) {
    std::size_t at = 0;
    if (!tail_.empty()) {
        const auto need = static_cast<std::size_t>(SequenceLength(static_cast<unsigned char>(tail_[0])));
        while (tail_.size() < need && at < utf8.size() && (static_cast<unsigned char>(utf8[at]) & 0xC0) == 0x80)
            tail_.push_back(utf8[at++]);
        if (tail_.size() < need && at == utf8.size()) return;
        bytes_ += CharacterBytes(tail_);
        tail_.clear();
    }
    while (at < utf8.size()) {
        const auto lead = static_cast<unsigned char>(utf8[at]);
        if (lead < 0x80) {
            ++bytes_;
            ++at;
            continue;
        }
        const auto need = static_cast<std::size_t>(SequenceLength(lead));
        std::size_t end = at + 1;
        while (end < utf8.size() && end - at < need && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) ++end;
        if (end == utf8.size() && end - at < need) {
            tail_.assign(utf8.substr(at));
            return;
        }
        bytes_ += CharacterBytes(utf8.substr(at, end - at));
        at = end;
    }
}

std::size_t StreamSizeCount::result() const { return bytes_ + (tail_.empty() ? 0 : CharacterBytes(tail_)); }

}  // namespace quorvent::app
