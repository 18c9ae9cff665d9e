// The keys the edit log's child types without a pause, and the texts they
// leave: the child types them, the test that kills it works out from the
// same rule what every number of keys made of each page.
#pragma once

#include <cstddef>
#include <string>

namespace quorvent::app::testing {

// Runs of seven keys, into the main page and the next page in turn.
inline int PageOfKey(std::size_t key) { return static_cast<int>(key / 7 % 2); }
inline char LetterOfKey(std::size_t key) { return static_cast<char>('a' + key % 26); }

// What the first keys typed into a page, whose cursor stays where typing
// goes on: before the page's own text.
inline std::string TypedInto(int page, std::size_t keys) {
    std::string typed;
    for (std::size_t k = 0; k < keys; ++k)
        if (PageOfKey(k) == page) typed += LetterOfKey(k);
    return typed;
}

}  // namespace quorvent::app::testing
