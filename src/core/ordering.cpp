// The order of an opened file's stream pages: sorted, reserved streams last.
#include "core/ordering.h"

#include <algorithm>

namespace quorvent::core {

int CompareIgnoringAsciiCase(std::string_view a, std::string_view b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = FoldAsciiLetter(static_cast<unsigned char>(a[i]));
        const unsigned char y = FoldAsciiLetter(static_cast<unsigned char>(b[i]));
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

// Stable, so that names the comparison calls equal keep the platform's order
// instead of an arbitrary one.
void SortStreamNames(std::vector<StreamEntry>& list, const NameCompare& compare) {
    if (list.size() < 2) {
        return;
    }
    std::stable_sort(list.begin(), list.end(),
                     [&compare](const StreamEntry& a, const StreamEntry& b) { return compare(a.name, b.name) < 0; });
}

// Every entry is visited once, from the end: moving entry n to the back
// shifts only entries already visited, so none is skipped or seen twice.
// The reserved streams thereby end up in the reverse of their sorted order,
// and that is the order their pages keep.
void MoveReservedToEnd(std::vector<StreamEntry>& list) {
    if (list.empty()) {
        return;
    }
    const std::size_t last = list.size() - 1;
    for (std::size_t n = last + 1; n-- > 0;) {
        if (IsReservedStreamName(list[n].name)) {
            StreamEntry moved = std::move(list[n]);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(n));
            list.insert(list.begin() + static_cast<std::ptrdiff_t>(last), std::move(moved));
        }
    }
}

void OrderStreamNames(std::vector<StreamEntry>& list, const NameCompare& compare) {
    SortStreamNames(list, compare);
    MoveReservedToEnd(list);
}

}  // namespace quorvent::core
