// The listing of a file's named streams, the same on every platform: the
// backend decides how the names are found.
#include "platform/QuorventUtils.h"

#include "platform/streams.h"

namespace quorvent {

void GetStreamNames(const std::string& filePath, std::vector<core::StreamEntry>& list) {
    list.clear();
    auto streams = platform::ListNamedStreams(filePath);
    // The listing reports nothing: a file it cannot read has no streams here.
    if (streams) list = std::move(*streams);
}

}  // namespace quorvent
