// What only the store in memory has: the faults a test injects, the calls it
// counts, its bound on a named stream and its clock's step.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/failure.h"
#include "platform/memory_stream_store.h"

namespace quorvent::platform {
namespace {

using Call = MemoryStreamStore::Call;

TEST(MemoryStreamStore, FaultsStrikeTheirStreamAndCallOnly) {
    MemoryStreamStore store;
    store.put("/f", "", "main");
    store.put("/f", ":a", "alpha");
    store.put("/f", ":b", "beta");
    store.inject({Call::Read, "/f", ":a", EIO});
    store.inject({Call::Write, "/f", std::string(), ENOSPC, Error::Kind::Call, 1});
    store.inject({Call::Stamp, std::string(), ":b", EACCES});

    auto a = store.read("/f", ":a", kNoReadLimit);
    ASSERT_FALSE(a.ok());
    EXPECT_EQ(a.error().code, EIO);
    EXPECT_EQ(a.error().path, "/f:a");
    EXPECT_EQ(*store.read("/f", ":b", kNoReadLimit), "beta");
    // Only the call it names: blocks of the same stream are read.
    EXPECT_TRUE(store.readInBlocks("/f", ":a", kNoReadLimit, [](std::string_view) { return true; }).ok());

    // One strike, on any stream of the file, and the bytes stay.
    Status full = store.write("/f", "", "new");
    ASSERT_FALSE(full.ok());
    EXPECT_EQ(KindOf(full.error()), FailureKind::VolumeFull);
    EXPECT_EQ(*store.bytes("/f", ""), "main");
    EXPECT_TRUE(store.write("/f", "", "new").ok());

    EXPECT_FALSE(store.stamp("/f", ":b").ok());
    EXPECT_TRUE(store.stamp("/f", ":a").ok());

    // An injected over-limit read looks as a real one does.
    store.inject({Call::Read, "/f", ":b", EFBIG, Error::Kind::OverLimit});
    auto over = store.read("/f", ":b", kNoReadLimit);
    ASSERT_FALSE(over.ok());
    EXPECT_EQ(over.error().kind, Error::Kind::OverLimit);

    store.clearFaults();
    EXPECT_TRUE(store.read("/f", ":a", kNoReadLimit).ok());
}

TEST(MemoryStreamStore, CountsCallsByFileAndStream) {
    MemoryStreamStore store;
    store.put("/f", ":a", "alpha");
    store.put("/g", "", "g");
    (void)store.read("/f", ":a", kNoReadLimit);
    (void)store.read("/f", "", kNoReadLimit);
    (void)store.read("/g", "", kNoReadLimit);
    (void)store.stamp("/f", ":a");
    EXPECT_EQ(store.calls(Call::Read), 3u);
    EXPECT_EQ(store.calls(Call::Read, "/f"), 2u);
    EXPECT_EQ(store.calls(Call::Read, "/f", ":a"), 1u);
    EXPECT_EQ(store.calls(Call::Stamp, "/f", ""), 0u);
    // Looks a test takes itself are not counted.
    (void)store.bytes("/f", ":a");
    store.resetCounts();
    EXPECT_EQ(store.calls(Call::Read), 0u);
}

TEST(MemoryStreamStore, NamedStreamsAreBoundedLikeValues) {
    MemoryStreamStore::Settings settings;
    settings.valueLimit = 4;
    MemoryStreamStore store(settings);
    store.put("/f", "", "");
    EXPECT_TRUE(store.write("/f", "", "longer than four").ok());
    Status big = store.write("/f", ":a", "12345");
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(KindOf(big.error()), FailureKind::ValueTooLarge);
    EXPECT_FALSE(store.bytes("/f", ":a"));
    EXPECT_TRUE(store.write("/f", ":a", "1234").ok());
}

// A source that throws part-way leaves the stream as it was.
TEST(MemoryStreamStore, ThrowingSourceChangesNothing) {
    class Throwing final : public core::ByteSource {
    public:
        void rewind() override { given_ = false; }
        std::string_view next() override {
            if (given_) throw std::runtime_error("conversion failed");
            given_ = true;
            return "part";
        }

    private:
        bool given_ = false;
    };
    MemoryStreamStore store;
    store.put("/f", ":a", "old");
    Throwing source;
    EXPECT_THROW((void)store.write("/f", ":a", source), std::runtime_error);
    EXPECT_EQ(*store.bytes("/f", ":a"), "old");
}

// A coarse clock: a stamp vouches only once the clock has moved a step past
// the change, as on a volume that keeps change times in seconds.
TEST(MemoryStreamStore, CoarseClockKeepsStampsFromVouching) {
    MemoryStreamStore::Settings settings;
    settings.clockStep = 100;
    MemoryStreamStore store(settings);
    store.put("/f", "", "x");
    const StreamStamp stamp = store.stamp("/f", "")->value();
    EXPECT_FALSE(VouchesFrom(stamp, store.clockNow()));
    store.advanceClock(100);
    EXPECT_TRUE(VouchesFrom(stamp, store.clockNow()));
}

}  // namespace
}  // namespace quorvent::platform
