// The listing of a file's named streams, the same on every platform: the
// backend decides how the names are found.
#include "platform/QuorventUtils.h"

#include "platform/streams.h"

namespace quorvent {

platform::Status GetStreamNames(const std::string& filePath, std::vector<core::StreamEntry>& list) {
    list.clear();
    auto streams = platform::ListNamedStreams(filePath);
    if (!streams) return streams.error();
    list = std::move(*streams);
    return {};
}

}  // namespace quorvent
