// Misusing a result is caught in every build: a stop in debug builds, an
// exception the window can report in release builds.
#include <gtest/gtest.h>

#include <string>

#include "platform/result.h"

namespace quorvent::platform {
namespace {

#ifdef NDEBUG
#define EXPECT_MISUSE(statement) EXPECT_THROW((void)(statement), std::logic_error)
#else
#define EXPECT_MISUSE(statement) EXPECT_DEATH((void)(statement), "was read")
#endif

TEST(Result, EachSideReadsOnlyItsOwnPart) {
    const Error failure{2, "open", "/x", "No such file or directory"};
    const Status good;
    const Status bad = failure;
    const ErrorOr<std::string> value = std::string("bytes");
    const ErrorOr<std::string> error = failure;

    EXPECT_EQ(bad.error().call, "open");
    EXPECT_EQ(*value, "bytes");
    EXPECT_EQ(value->size(), 5u);
    EXPECT_EQ(error.error().path, "/x");

    EXPECT_MISUSE(good.error());
    EXPECT_MISUSE(value.error());
    EXPECT_MISUSE(*error);
    EXPECT_MISUSE(error->size());
}

}  // namespace
}  // namespace quorvent::platform
