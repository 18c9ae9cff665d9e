// The listing of a file's named streams.
#pragma once

#include <string>
#include <vector>

#include "core/names.h"
#include "platform/result.h"

namespace quorvent {

// Replaces list with the stream names of the file's named streams and the
// low 32 bits of their sizes, in the platform's order. A file that cannot
// be listed leaves the list empty; the error says why.
platform::Status GetStreamNames(const std::string& filePath, std::vector<core::StreamEntry>& list);

}  // namespace quorvent
