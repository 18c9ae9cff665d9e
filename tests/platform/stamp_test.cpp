// Stamps of streams on the test bed's volumes: what moves a stamp and what
// does not, since the check before a save trusts a stamp that stayed.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <thread>
#include <vector>

#include "platform/stamp.h"
#include "platform/streams.h"
#include "volume_folder.h"

namespace quorvent::platform {
namespace {

using testbed::Volume;

StreamStamp StampOrFail(const std::string& file, const std::string& stream) {
    auto stamp = StampStream(file, stream);
    EXPECT_TRUE(stamp.ok()) << file << stream;
    EXPECT_TRUE(stamp.ok() && stamp->has_value()) << file << stream << " has no stamp";
    return stamp.ok() && stamp->has_value() ? **stamp : StreamStamp{};
}

bool NoStamp(const std::string& file, const std::string& stream) {
    auto stamp = StampStream(file, stream);
    return stamp.ok() && !stamp->has_value();
}

class StampVolume : public ::testing::TestWithParam<Volume> {
protected:
    void SetUp() override {
        QUORVENT_NEED_VOLUME(folder_, GetParam());
        file_ = folder_ + "/doc.txt";
        ASSERT_TRUE(WriteStream(file_, {}, "main bytes").ok());
        ASSERT_TRUE(WriteStream(file_, ":a", "alpha").ok());
        ASSERT_TRUE(WriteStream(file_, ":b", "beta").ok());
    }
    // Long enough for the kernel's coarse clock to move on; ntfs-3g's clock
    // is finer, though its step is taken as two seconds for want of knowing.
    static void PastATick() { std::this_thread::sleep_for(std::chrono::milliseconds(25)); }
    std::string folder_;
    std::string file_;
};

TEST_P(StampVolume, SizesAndIdentity) {
    const StreamStamp main = StampOrFail(file_, {});
    const StreamStamp a = StampOrFail(file_, ":a");
    EXPECT_EQ(main.size, 10u);
    EXPECT_EQ(a.size, 5u);
    EXPECT_EQ(StampOrFail(file_, ":b").size, 4u);
    // One file: every stream carries its identity and its change time.
    EXPECT_EQ(a.volume, main.volume);
    EXPECT_EQ(a.file, main.file);
    EXPECT_EQ(a.changed, main.changed);
    EXPECT_GT(main.step, 0);
    EXPECT_TRUE(StampOrFail(file_, {}).sameAs(main));
}

TEST_P(StampVolume, NothingThereHasNoStamp) {
    EXPECT_TRUE(NoStamp(file_, ":missing"));
    EXPECT_TRUE(NoStamp(folder_ + "/missing.txt", {}));
    EXPECT_TRUE(NoStamp(folder_ + "/missing.txt", ":a"));
    EXPECT_TRUE(NoStamp(folder_, {}));
}

// Each change another program could make moves the stamp of the stream it
// touches once the clock has moved on, even one that keeps every size; a
// stream that goes takes its stamp with it, and a file renamed over the old
// one moves every stamp.
TEST_P(StampVolume, EveryChangeMovesItsStreamsStamp) {
    struct Change {
        const char* what;
        std::function<bool()> make;
        std::vector<std::string> moved;  // streams whose stamps must move
        std::string gone;                // a stream that must have no stamp after
    };
    const std::string other = folder_ + "/other.txt";
    const Change changes[] = {
        {"same-size rewrite of a stream", [&] { return WriteStream(file_, ":a", "ALPHA").ok(); }, {":a"}, {}},
        {"same-size rewrite of the main stream", [&] { return WriteStream(file_, {}, "MAIN BYTES").ok(); }, {""}, {}},
        {"a stream deleted", [&] { return DeleteNamedStream(file_, ":b").ok(); }, {}, ":b"},
        {"replaced by a rename",
         [&] {
             return WriteStream(other, {}, "MAIN BYTES").ok() && WriteStream(other, ":a", "ALPHA").ok() &&
                    std::rename(other.c_str(), file_.c_str()) == 0;
         },
         {"", ":a"},
         {}},
    };
    for (const Change& change : changes) {
        std::map<std::string, StreamStamp> before;
        for (const std::string& stream : change.moved) before[stream] = StampOrFail(file_, stream);
        PastATick();
        ASSERT_TRUE(change.make()) << change.what;
        for (const auto& [stream, stamp] : before) {
            EXPECT_FALSE(StampOrFail(file_, stream).sameAs(stamp)) << change.what << " " << stream;
        }
        if (!change.gone.empty()) {
            EXPECT_TRUE(NoStamp(file_, change.gone)) << change.what;
        }
    }
    // A stream that another program adds has a stamp from then on.
    ASSERT_TRUE(WriteStream(file_, ":c", "c").ok());
    EXPECT_EQ(StampOrFail(file_, ":c").size, 1u);
}

// A stamp taken right after a change cannot vouch for the time before the
// clock moved on.
TEST_P(StampVolume, FreshChangeDoesNotVouch) {
    const std::int64_t before = StampClockNow();
    ASSERT_TRUE(WriteStream(file_, ":a", "ALPHA").ok());
    EXPECT_FALSE(VouchesFrom(StampOrFail(file_, ":a"), before));
}

INSTANTIATE_TEST_SUITE_P(Bed, StampVolume,
                         ::testing::Values(Volume::Ext4, Volume::Tmpfs, Volume::NtfsWindows, Volume::NtfsXattr),
                         [](const auto& info) {
                             std::string name = testbed::VolumeName(info.param);
                             std::replace(name.begin(), name.end(), '-', '_');
                             return name;
                         });

}  // namespace
}  // namespace quorvent::platform
