// The Windows backend's in-place overwrite through the rollback journal.
#pragma once

#include <string>
#include <string_view>

#include "platform/result.h"

namespace quorvent::platform::win32 {

// Replaces the bytes of the existing file or stream path file+streamName
// with bytes, in place: the file keeps its identity and its other streams,
// and the stream on disk is its old bytes or its new bytes, never a mix,
// whatever fails or stops the program on the way.
Status OverwriteInPlace(const std::string& file, const std::string& streamName, std::string_view bytes);

}  // namespace quorvent::platform::win32
