// Parsers for listxattr results and ntfs-3g's ntfs.streams.list value.
#include "platform/posix/stream_lists_posix.h"

namespace quorvent::platform::posix {

// Both list forms give the same names: "a\0b\0" and "a\0b" each yield a and b.
std::vector<std::string> SplitNulSeparated(std::string_view list) {
    std::vector<std::string> names;
    while (!list.empty()) {
        const std::size_t end = list.find('\0');
        const std::string_view name = list.substr(0, end);
        if (!name.empty()) names.emplace_back(name);
        // This must come before the remove_prefix: npos + 1 wraps to 0, so nothing would be
        // removed and the loop would never end.
        if (end == std::string_view::npos) break;
        list.remove_prefix(end + 1);
    }
    return names;
}

std::vector<std::string> UserAttributeNames(const std::vector<std::string>& names) {
    std::vector<std::string> bare;
    for (const std::string& name : names) {
        // "user.a" passes and becomes "a"; "security.a" is skipped.
        if (name.size() > kUserPrefix.size() && name.compare(0, kUserPrefix.size(), kUserPrefix) == 0) {
            bare.push_back(name.substr(kUserPrefix.size()));
        }
    }
    return bare;
}

}  // namespace quorvent::platform::posix
