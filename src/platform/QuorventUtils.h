// The listing of a file's named streams.
#pragma once

#include <string>
#include <vector>

#include "core/names.h"

namespace quorvent {

// Replaces list with the stream names of the file's named streams and the
// low 32 bits of their sizes, in the platform's order. Reports nothing: a
// file that cannot be read yields an empty list.
void GetStreamNames(const std::string& filePath, std::vector<core::StreamEntry>& list);

}  // namespace quorvent
