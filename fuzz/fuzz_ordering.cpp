// Fuzzes the order of an opened file's stream pages over names as a volume
// may hand them back: byte order and the locale's order, reserved names last.
#include <algorithm>
#include <clocale>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/names.h"
#include "core/ordering.h"
#include "fuzz_check.h"
#include "platform/streams.h"

namespace {

namespace core = quorvent::core;
using core::StreamEntry;

int Sign(int value) { return (value > 0) - (value < 0); }

// The names between the separator bytes, each made a stream name; the size
// records where it came from, so stability can be seen.
std::vector<StreamEntry> Entries(std::string_view input, char separator) {
    std::vector<StreamEntry> list;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= input.size(); ++i) {
        if (i == input.size() || input[i] == separator) {
            list.push_back({":" + std::string(input.substr(from, i - from)), static_cast<std::uint32_t>(list.size())});
            from = i + 1;
        }
    }
    return list;
}

// A permutation of before, with every reserved entry after every other one.
void CheckPermutationWithReservedLast(std::vector<StreamEntry> before, std::vector<StreamEntry> after) {
    FUZZ_CHECK(after.size() == before.size());
    const auto firstReserved = std::find_if(after.begin(), after.end(),
                                            [](const StreamEntry& e) { return core::IsReservedStreamName(e.name); });
    FUZZ_CHECK(std::all_of(firstReserved, after.end(),
                           [](const StreamEntry& e) { return core::IsReservedStreamName(e.name); }));
    const auto bySize = [](const StreamEntry& x, const StreamEntry& y) { return x.size < y.size; };
    std::sort(before.begin(), before.end(), bySize);
    std::sort(after.begin(), after.end(), bySize);
    FUZZ_CHECK(before == after);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The locale a Linux desktop most often runs in.
    std::setlocale(LC_ALL, "C.UTF-8");
    return 0;
}

// Input: a separator byte, then the names it separates.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const char separator = static_cast<char>(data[0]);
    const std::vector<StreamEntry> list =
        Entries(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1), separator);

    // The byte order must be a real order, and agree with name equality.
    for (std::size_t i = 0; i + 1 < list.size() && i < 64; ++i) {
        const std::string& a = list[i].name;
        const std::string& b = list[i + 1].name;
        const int ab = core::CompareIgnoringAsciiCase(a, b);
        FUZZ_CHECK(Sign(ab) == -Sign(core::CompareIgnoringAsciiCase(b, a)));
        FUZZ_CHECK((ab == 0) == core::NamesEqual(a, b));
    }

    std::vector<StreamEntry> byBytes = list;
    core::OrderStreamNames(byBytes, core::CompareIgnoringAsciiCase);
    CheckPermutationWithReservedLast(list, byBytes);
    const auto firstReserved = std::find_if(byBytes.begin(), byBytes.end(),
                                            [](const StreamEntry& e) { return core::IsReservedStreamName(e.name); });
    for (auto it = byBytes.begin(); it != firstReserved && it + 1 != firstReserved; ++it) {
        const int order = core::CompareIgnoringAsciiCase(it->name, (it + 1)->name);
        FUZZ_CHECK(order < 0 || (order == 0 && it->size < (it + 1)->size));
    }

    // The locale's comparison falls back to bytes for text it cannot read,
    // so it need not be a consistent order; the sort must still only
    // permute, and never step outside the list.
    std::vector<StreamEntry> byLocale = list;
    core::OrderStreamNames(byLocale, quorvent::platform::LocaleCompareIgnoreCase);
    CheckPermutationWithReservedLast(list, byLocale);
    return 0;
}
