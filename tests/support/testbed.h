// Where the test bed's real volumes are mounted, for tests of any layer.
// tests/testbed/testbed.sh mounts them under $QUORVENT_TESTBED before the
// tests run and unmounts them afterwards.
#pragma once

#include <string>

namespace quorvent::testbed {

enum class Volume {
    Ext4,          // a folder on the build tree's own volume (user attributes)
    NtfsWindows,   // ntfs-3g with streams_interface=windows (file:name)
    NtfsXattr,     // ntfs-3g with its default xattr interface (user.name)
    NtfsReadOnly,  // a twin of NtfsWindows mounted read-only; Find gives its
                   // root, which holds "ro.txt" with the stream ":one"
    Exfat,         // exfat-fuse on a loop device: no named streams
    Ramfs,         // no extended attributes at all
    Tmpfs,         // user attributes without ext4's per-inode limit
    NtfsFull,      // a tiny NtfsWindows volume, for filling up
    Ext4Full,      // a tiny ext4 on a loop device with no reserved blocks, for filling up
};

const char* VolumeName(Volume v);

struct Lookup {
    std::string path;    // a writable folder on that volume; empty when missing
    std::string reason;  // why it is missing
};

// Finds a fresh, empty folder on the volume for one test (for NtfsReadOnly,
// the volume's root).
Lookup Find(Volume v);

// In CI a missing volume is a failure, not a skip.
bool MissingIsFailure();

}  // namespace quorvent::testbed
