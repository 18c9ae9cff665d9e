// Fuzzes the parsers of the name lists the kernel and ntfs-3g hand back:
// the NUL-separated stream list and the listxattr result.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "platform/posix/stream_lists_posix.h"

namespace {

namespace posix = quorvent::platform::posix;

// The listing makes a stream name of each parsed name by putting a colon in front.
void CheckStreamNames(const std::vector<std::string>& bare) {
    for (const std::string& name : bare) {
        const std::string streamName = ":" + name;
        FUZZ_CHECK(streamName.size() > 1);
        FUZZ_CHECK(streamName.find('\0') == std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view list(reinterpret_cast<const char*>(data), size);

    // Every non-empty piece between NULs comes out, in order, and nothing else.
    const std::vector<std::string> names = posix::SplitNulSeparated(list);
    std::vector<std::string> pieces;
    std::size_t from = 0;
    for (std::size_t i = 0; i <= list.size(); ++i) {
        if (i == list.size() || list[i] == '\0') {
            if (i > from) pieces.emplace_back(list.substr(from, i - from));
            from = i + 1;
        }
    }
    FUZZ_CHECK(names == pieces);
    CheckStreamNames(names);

    // Only names with the user. prefix and something after it come out,
    // stripped of the prefix, in their order.
    const std::vector<std::string> user = posix::UserAttributeNames(names);
    std::vector<std::string> expected;
    for (const std::string& name : names) {
        if (name.size() > posix::kUserPrefix.size() && name.rfind(posix::kUserPrefix, 0) == 0) {
            expected.push_back(name.substr(posix::kUserPrefix.size()));
        }
    }
    FUZZ_CHECK(user == expected);
    CheckStreamNames(user);
    return 0;
}
