// The POSIX backend's in-place overwrite through the rollback journal.
#pragma once

#include <string>

#include "core/byte_source.h"
#include "platform/result.h"

namespace quorvent::platform::posix {

// Replaces the bytes of the existing file or ntfs-3g stream path file+stream
// with the bytes, in place: the file keeps its identity, links and other streams,
// and the stream on disk is its old bytes or its new bytes, never a mix,
// whatever fails or stops the program on the way.
Status OverwriteInPlace(const std::string& file, const std::string& stream, core::ByteSource& bytes);

}  // namespace quorvent::platform::posix
