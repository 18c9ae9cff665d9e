// The walk over a folder for the files that carry named streams: each
// regular file below it (links not followed) listed as the streams' backend
// lists them (ntfs-3g's stream list, the user. attributes, the system's
// stream enumeration), those with at least one named stream reported.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/names.h"

namespace quorvent::platform {

struct FileWithStreams {
    std::string path;
    std::vector<core::StreamEntry> streams;  // in the order of their names' bytes
    std::uint64_t totalBytes = 0;
};

struct WalkProgress {
    std::uint64_t files = 0;     // regular files looked at
    std::uint64_t folders = 0;   // folders entered
    std::uint64_t failures = 0;  // folders or files that could not be looked at
};

// Walks `folder` until it is done or `cancel` is set; found(file) for each
// file with named streams, progress now and then (every 256 files) and at
// the end. Gives back whether the walk went to its end.
bool WalkForStreams(const std::string& folder, const std::atomic<bool>& cancel,
                    const std::function<void(FileWithStreams)>& found,
                    const std::function<void(const WalkProgress&)>& progress);

}  // namespace quorvent::platform
