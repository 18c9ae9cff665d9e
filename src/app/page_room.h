// Whether a stream fits one page: the most the component's positions reach
// through its interface, and the memory the system has free now. A stream
// that does not is refused before any of it is read, with its size and
// what there is room for.
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "platform/result.h"

namespace quorvent::app {

// The component's positions pass its interface as `long`: 64 bits on Linux,
// 32 on Windows. A megabyte is kept below that for the loader's spare room
// and the first typing.
inline constexpr std::uint64_t kComponentLimitBytes =
    static_cast<std::uint64_t>(std::numeric_limits<long>::max()) - (std::uint64_t{1} << 20);

// The memory a page of size bytes needs beside them: the component's index
// of line starts (8 bytes a line with the large-text option) for lines of
// 64 bytes or more, and the 64 KiB of spare room its loader is given.
std::uint64_t MemoryForPage(std::uint64_t size);

// The refusal, as the platform's error, when a stream of size bytes would
// not fit (free: the memory the system has free, limit: the component's);
// nothing when it does. Its text is the reason the open's message gives.
platform::Status RoomForPage(const std::string& file, const std::string& stream, std::uint64_t size, std::uint64_t free,
                             std::uint64_t limit = kComponentLimitBytes);

// The same for the stream as it is on disk now: its size and the memory
// free now. A stream whose size cannot be told is left for its read to judge.
platform::Status CheckRoomForPage(const std::string& file, const std::string& stream);

}  // namespace quorvent::app
