// The parsers of listxattr results and of ntfs.streams.list.
#include <gtest/gtest.h>

#include "platform/posix/stream_lists_posix.h"

namespace quorvent::platform::posix {
namespace {

using namespace std::string_literals;
using Names = std::vector<std::string>;

// Empty pieces are dropped, which is why one splitter serves both layouts: the NUL that ends a
// listxattr list adds no empty name, and "\0\0a\0\0" gives just "a".
TEST(SplitNulSeparated, TakesEndedAndSeparatedListsAlike) {
    const struct {
        std::string list;
        Names names;
    } cases[] = {
        {""s, {}},
        {"a"s, {"a"}},                                  // ntfs.streams.list: one name, no NUL
        {"a\0bb"s, {"a", "bb"}},                        // ntfs.streams.list: separated
        {"user.a\0user.bb\0"s, {"user.a", "user.bb"}},  // listxattr: each ended
        {"\0\0a\0\0"s, {"a"}},
        {"\xE3\x83\xA1\0x"s, {"\xE3\x83\xA1", "x"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitNulSeparated(c.list), c.names) << testing::PrintToString(c.list);
    }
}

// The prefix is compared byte for byte, so "userx.c" and "USER.e" fall out, and a bare "user." is
// dropped because no name would be left. It is taken off once: "user.user.d" becomes "user.d".
TEST(UserAttributeNames, KeepsOnlyTheUserNamespaceWithoutItsPrefix) {
    const Names names = {"user.a",      "trusted.b", "security.selinux", "user.", "userx.c", "system.posix_acl_access",
                         "user.user.d", "USER.e",    "user.with space"};
    EXPECT_EQ(UserAttributeNames(names), (Names{"a", "user.d", "with space"}));
}

}  // namespace
}  // namespace quorvent::platform::posix
