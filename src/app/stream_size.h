// How many bytes a page's text takes in its stream: in a code page other
// than UTF-8 the page holds the text's UTF-8 form, which is not what is on
// disk.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/codepage.h"

namespace quorvent::app {

class FirstPlaneLengths;

// Counted a piece at a time, each character as the code page writes it; a
// piece may end inside a character, which the next one finishes.
class StreamSizeCount {
public:
    explicit StreamSizeCount(core::CodePage cp);
    void add(std::string_view utf8);
    // Bytes so far; a character left unfinished counts as the code page
    // writes it alone.
    std::size_t result() const;

private:
    std::size_t CharacterBytes(std::string_view character) const;

    core::CodePage cp_;
    FirstPlaneLengths* lengths_;
    std::size_t bytes_ = 0;
    std::string tail_;
};

}  // namespace quorvent::app
