// The order in which an opened file's named streams get their pages.
#pragma once

#include <functional>
#include <string_view>
#include <vector>

#include "core/names.h"

namespace quorvent::core {

// Negative, zero or positive, like strcmp.
using NameCompare = std::function<int(std::string_view, std::string_view)>;

// Byte order after folding ASCII letters: the comparison used where no
// locale is at hand.
int CompareIgnoringAsciiCase(std::string_view a, std::string_view b);

// Sorts ascending by compare (lists of fewer than two are left alone).
void SortStreamNames(std::vector<StreamEntry>& list, const NameCompare& compare);

// Visits the entries from the last down to the first and moves each reserved
// one to the position of the last entry, so that several reserved streams
// end up in the reverse of their previous order.
void MoveReservedToEnd(std::vector<StreamEntry>& list);

// Sort, then reserved streams last.
void OrderStreamNames(std::vector<StreamEntry>& list, const NameCompare& compare);

}  // namespace quorvent::core
