// The part of a file's identity on POSIX that survives a remount: the
// device number does not (a stick plugged in again, a FUSE volume mounted
// again, get new ones), the filesystem's UUID does.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>

#include "platform/file_ops.h"

namespace quorvent::platform::posix {

// The UUID of the filesystem on device dev, from /dev/disk/by-uuid or, where
// that does not name it, from the filesystem's own superblock read through
// libblkid when it is installed; empty when neither can tell.
std::string FilesystemUuid(dev_t dev);

// The identity of the file stat describes: its inode on the volume its
// filesystem's UUID names, or on its device number where no UUID is known.
FileIdentity LastingIdentity(const struct stat& info);

}  // namespace quorvent::platform::posix
