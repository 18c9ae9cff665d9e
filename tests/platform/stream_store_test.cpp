// The stores against one table of expectations: the system's store on real
// volumes and the store in memory must agree on every case, so that what the
// app layer's tests show over memory holds on a disk.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "platform/memory_stream_store.h"
#include "platform/stream_store.h"
#include "volume_folder.h"

namespace quorvent::platform {
namespace {

// Where a case runs: a store, a folder in it, and the one thing no store call
// does, another file put in a file's place.
struct Bed {
    StreamStore* store = nullptr;
    std::string folder;
    std::function<bool(const std::string& path, const std::string& main)> replace;
};

enum class Where { Memory, Ext4, Tmpfs };

class StreamStoreTest : public ::testing::TestWithParam<Where> {
protected:
    void SetUp() override {
        if (GetParam() == Where::Memory) {
            memory_ = std::make_unique<MemoryStreamStore>();
            bed_.store = memory_.get();
            bed_.folder = "/memory";
            bed_.replace = [this](const std::string& path, const std::string& main) {
                memory_->replaceFile(path, main);
                return true;
            };
            return;
        }
        QUORVENT_NEED_VOLUME(bed_.folder, GetParam() == Where::Ext4 ? testbed::Volume::Ext4 : testbed::Volume::Tmpfs);
        bed_.store = &SystemStreamStore();
        bed_.replace = [](const std::string& path, const std::string& main) {
            const std::string other = path + ".new";
            return testhelp::PutFile(other, main) && std::rename(other.c_str(), path.c_str()) == 0;
        };
    }

    StreamStore& store() { return *bed_.store; }
    std::string path(const std::string& name) const { return bed_.folder + "/" + name; }

    // A file with a main stream and the named ones, made through the store.
    std::string make(const std::string& name, const std::string& main,
                     const std::map<std::string, std::string>& named = {}) {
        const std::string file = path(name);
        EXPECT_TRUE(store().write(file, "", main).ok()) << file;
        for (const auto& [stream, bytes] : named) EXPECT_TRUE(store().write(file, stream, bytes).ok()) << stream;
        return file;
    }

    std::map<std::string, std::uint32_t> listed(const std::string& file) {
        std::map<std::string, std::uint32_t> out;
        auto list = store().listNamed(file);
        EXPECT_TRUE(list.ok());
        if (list)
            for (const core::StreamEntry& e : *list) out[e.name] = e.size;
        return out;
    }

    // Waits until a stamp of the stream taken now can vouch for it: on a
    // disk the change time's clock is coarse.
    StreamStamp vouchingStamp(const std::string& file, const std::string& stream) {
        for (int i = 0; i < 400; ++i) {
            auto st = store().stamp(file, stream);
            EXPECT_TRUE(st.ok() && st->has_value());
            if (!st.ok() || !st->has_value()) return {};
            if (VouchesFrom(**st, store().clockNow())) return **st;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ADD_FAILURE() << "the stamp never vouched";
        return {};
    }

    std::unique_ptr<MemoryStreamStore> memory_;
    Bed bed_;
};

TEST_P(StreamStoreTest, WritesReadsListsAndDeletes) {
    const std::string file = make("doc.txt", "main\n", {{":a", "alpha"}, {":b", ""}});
    EXPECT_TRUE(store().exists(file, ""));
    EXPECT_TRUE(store().exists(file, ":a"));
    EXPECT_TRUE(store().exists(file, ":b"));
    EXPECT_FALSE(store().exists(file, ":c"));
    EXPECT_EQ(listed(file), (std::map<std::string, std::uint32_t>{{":a", 5}, {":b", 0}}));
    EXPECT_EQ(*store().read(file, "", kNoReadLimit), "main\n");
    EXPECT_EQ(*store().read(file, ":a", kNoReadLimit), "alpha");
    EXPECT_EQ(*store().read(file, ":b", kNoReadLimit), "");

    // A rewrite in place cuts the stream to the new bytes; pieces join.
    core::BytesInPieces pieces("xy", "z");
    ASSERT_TRUE(store().write(file, ":a", pieces).ok());
    EXPECT_EQ(*store().read(file, ":a", kNoReadLimit), "xyz");
    ASSERT_TRUE(store().write(file, "", "m").ok());
    EXPECT_EQ(*store().read(file, "", kNoReadLimit), "m");

    ASSERT_TRUE(store().deleteNamed(file, ":a").ok());
    EXPECT_FALSE(store().exists(file, ":a"));
    EXPECT_EQ(listed(file), (std::map<std::string, std::uint32_t>{{":b", 0}}));
    EXPECT_EQ(*store().read(file, "", kNoReadLimit), "m");
}

// What every call does with what is not there, or cannot be named.
TEST_P(StreamStoreTest, MissingAndBadNamesFail) {
    const std::string file = make("doc.txt", "main", {{":a", "alpha"}});
    const std::string gone = path("gone.txt");
    struct Case {
        const char* what;
        std::string file;
        std::string stream;
    };
    const Case cases[] = {
        {"missing file", gone, ""},      {"stream of a missing file", gone, ":a"},
        {"missing stream", file, ":zz"}, {"name without its colon", file, "a"},
        {"bare colon", file, ":"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(store().read(c.file, c.stream, kNoReadLimit).ok());
        EXPECT_FALSE(store().checkReadable(c.file, c.stream, kNoReadLimit).ok());
        EXPECT_FALSE(store().readInBlocks(c.file, c.stream, kNoReadLimit, [](std::string_view) { return true; }).ok());
        EXPECT_FALSE(store().exists(c.file, c.stream));
        auto st = store().stamp(c.file, c.stream);
        EXPECT_TRUE(!st.ok() || !st->has_value());
        if (!c.stream.empty()) {
            EXPECT_FALSE(store().deleteNamed(c.file, c.stream).ok());
        }
    }
    EXPECT_FALSE(store().listNamed(gone).ok());
    // A named stream's write brings its missing file into being, empty.
    ASSERT_TRUE(store().write(gone, ":a", "x").ok());
    EXPECT_EQ(*store().read(gone, "", kNoReadLimit), "");
    EXPECT_EQ(*store().read(gone, ":a", kNoReadLimit), "x");
    EXPECT_FALSE(store().write(file, "a", "x").ok());
    // The file itself is never deleted as a stream.
    EXPECT_FALSE(store().deleteNamed(file, "").ok());
    EXPECT_TRUE(store().exists(file, ""));
}

TEST_P(StreamStoreTest, LimitsTakeNothingOver) {
    const std::string file = make("doc.txt", "0123456789", {{":a", "abcde"}});
    for (const std::string stream : {"", ":a"}) {
        SCOPED_TRACE(stream);
        const std::size_t size = stream.empty() ? 10 : 5;
        EXPECT_EQ(store().read(file, stream, size).ok(), true);
        EXPECT_TRUE(store().checkReadable(file, stream, size).ok());
        auto over = store().read(file, stream, size - 1);
        ASSERT_FALSE(over.ok());
        EXPECT_EQ(over.error().kind, Error::Kind::OverLimit);
        Status checked = store().checkReadable(file, stream, size - 1);
        ASSERT_FALSE(checked.ok());
        EXPECT_EQ(checked.error().kind, Error::Kind::OverLimit);
        Status blocks = store().readInBlocks(file, stream, size - 1, [](std::string_view) { return true; });
        ASSERT_FALSE(blocks.ok());
        EXPECT_EQ(blocks.error().kind, Error::Kind::OverLimit);
    }
}

TEST_P(StreamStoreTest, BlocksGiveTheBytesAndStopWhenAsked) {
    std::string big(std::size_t{8} * 1024 * 1024 + 100 * 1024, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
    const std::string file = make("big.bin", big, {{":a", "small"}});
    for (const std::string stream : {"", ":a"}) {
        std::string gathered;
        ASSERT_TRUE(store()
                        .readInBlocks(file, stream, kNoReadLimit,
                                      [&](std::string_view block) {
                                          EXPECT_FALSE(block.empty());
                                          gathered.append(block);
                                          return true;
                                      })
                        .ok());
        EXPECT_EQ(gathered, stream.empty() ? big : std::string("small"));
    }
    std::string first;
    int blocks = 0;
    ASSERT_TRUE(store()
                    .readInBlocks(file, "", kNoReadLimit,
                                  [&](std::string_view block) {
                                      ++blocks;
                                      first.append(block);
                                      return false;
                                  })
                    .ok());
    EXPECT_EQ(blocks, 1);
    EXPECT_LT(first.size(), big.size());
    EXPECT_EQ(big.compare(0, first.size(), first), 0);
}

// A stamp that vouched for a stream no longer matches once another write
// came, even one of the same size, and a file put in the file's place has
// another identity.
TEST_P(StreamStoreTest, StampsTellWritesAndReplacements) {
    const std::string file = make("doc.txt", "main", {{":a", "alpha"}});
    const StreamStamp main = vouchingStamp(file, "");
    const StreamStamp a = vouchingStamp(file, ":a");
    EXPECT_EQ(main.size, 4u);
    EXPECT_EQ(a.size, 5u);
    EXPECT_EQ(main.volume, a.volume);
    EXPECT_EQ(main.file, a.file);
    EXPECT_TRUE(store().stamp(file, ":a")->value().sameAs(a));

    ASSERT_TRUE(store().write(file, ":a", "ALPHA").ok());
    EXPECT_FALSE(store().stamp(file, ":a")->value().sameAs(a));
    // The file's change time is every stream's: the main stream's stamp moves too.
    EXPECT_FALSE(store().stamp(file, "")->value().sameAs(main));

    const StreamStamp before = vouchingStamp(file, "");
    ASSERT_TRUE(bed_.replace(file, "main"));
    const StreamStamp after = store().stamp(file, "")->value();
    EXPECT_FALSE(before.volume == after.volume && before.file == after.file);
    EXPECT_FALSE(store().exists(file, ":a"));
}

INSTANTIATE_TEST_SUITE_P(Stores, StreamStoreTest, ::testing::Values(Where::Memory, Where::Ext4, Where::Tmpfs),
                         [](const ::testing::TestParamInfo<Where>& info) {
                             return info.param == Where::Memory ? "Memory"
                                    : info.param == Where::Ext4 ? "Ext4"
                                                                : "Tmpfs";
                         });

}  // namespace
}  // namespace quorvent::platform
