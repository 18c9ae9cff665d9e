// Finds the test bed's volumes from the status file that testbed.sh writes.
#include "testbed.h"

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string_view>

namespace quorvent::testbed {

// Each lookup starts from the name given here, which serves both as the key of a status line and
// as the mount folder under the test-bed root. Find reads the status file afresh on every call and
// returns either a path or a reason, so callers test for an empty path.
const char* VolumeName(Volume v) {
    switch (v) {
    case Volume::Ext4:
        return "local";
    case Volume::NtfsWindows:
        return "ntfs-windows";
    case Volume::NtfsXattr:
        return "ntfs-xattr";
    case Volume::NtfsReadOnly:
        return "ntfs-ro";
    case Volume::Exfat:
        return "exfat";
    case Volume::Ramfs:
        return "ramfs";
    case Volume::Tmpfs:
        return "tmpfs";
    case Volume::NtfsFull:
        return "ntfs-full";
    case Volume::Ext4Full:
        return "ext4-full";
    }
    return "unknown";
}

Lookup Find(Volume v) {
    const char* bed = std::getenv("QUORVENT_TESTBED");
    if (bed == nullptr || *bed == '\0') {
        return {{}, "QUORVENT_TESTBED is not set (run the tests through ctest, which mounts the test bed)"};
    }
    const std::string root = bed;
    std::ifstream status(root + "/status");
    if (!status) return {{}, "no test bed status in " + root + " (testbed_up did not run)"};

    const std::string name = VolumeName(v);
    std::string line;
    while (std::getline(status, line)) {
        // The added space forces a whole-name match: "exfat ok" compares six characters and leaves
        // "ok" as the state.
        if (line.compare(0, name.size() + 1, name + " ") != 0) continue;
        const std::string_view state = std::string_view(line).substr(name.size() + 1);
        if (state != "ok") return {{}, name + " " + std::string(state)};

        const std::string mount = root + "/" + name;
        // Returned before mkdtemp, which could not create a folder on a read-only mount.
        if (v == Volume::NtfsReadOnly) return {mount, {}};
        std::string pattern = mount + "/t-XXXXXX";
        // mkdtemp replaces the X's in place, so pattern then holds the real folder name.
        if (mkdtemp(pattern.data()) == nullptr) {
            return {{}, name + ": mkdtemp in " + mount + " failed: " + std::strerror(errno)};
        }
        return {pattern, {}};
    }
    return {{}, name + " is not listed in " + root + "/status"};
}

bool MissingIsFailure() {
    const char* ci = std::getenv("CI");
    // Only the exact text "true" counts; "1" still means skip.
    return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace quorvent::testbed
