// Pure parsers for the name lists the kernel and ntfs-3g hand back, kept
// apart from the system calls so they can be tested and fuzzed on bytes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvent::platform::posix {

// Splits a list of names each ended or separated by a NUL byte (listxattr
// ends every name with one; ntfs.streams.list only separates them). Empty
// names are dropped: neither list can carry one.
std::vector<std::string> SplitNulSeparated(std::string_view list);

// The prefix of the only attribute namespace the program may touch.
inline constexpr std::string_view kUserPrefix = "user.";

// Keeps the names in the user. namespace and returns them without the
// prefix; an attribute named "user." alone is dropped.
std::vector<std::string> UserAttributeNames(const std::vector<std::string>& names);

// True when the file's named streams are paths of their own ("file:name",
// ntfs-3g's windows interface) rather than its user attributes.
bool ReachesStreamsByPath(const std::string& file);

}  // namespace quorvent::platform::posix
