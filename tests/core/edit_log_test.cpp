// The edit log's layout: what a window appends comes back whole, a torn
// tail is dropped at any byte, and damage is never replayed.
#include "core/edit_log.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvent::core {
namespace {

EditLogHeader Header() {
    EditLogHeader h;
    h.file = "/home/u/文書.txt";
    h.device = 0x803;
    h.fileIndex = 77;
    h.pages = {{0, "", true, FingerprintOf("main text")}, {1, ":notes", true, FingerprintOf("notes")}};
    return h;
}

// A log as a window writes it: two pages typed into, a stream added and
// typed into, one deleted, and the record boundaries for cutting.
struct Written {
    std::string bytes;
    std::vector<std::size_t> ends;  // where each record (the header first) ends
};

Written Typical() {
    Written w;
    AppendLogStart(w.bytes, Header());
    w.ends.push_back(w.bytes.size());
    const auto add = [&](auto append) {
        append(w.bytes);
        w.ends.push_back(w.bytes.size());
    };
    add([](std::string& o) { AppendInsert(o, 0, 4, std::string("\0X\r\n", 4)); });
    add([](std::string& o) { AppendDelete(o, 0, 0, 4); });
    add([](std::string& o) { AppendBaseCopy(o, 1, "notes"); });
    add([](std::string& o) { AppendInsert(o, 1, 5, "!"); });
    add([](std::string& o) { AppendPageAdded(o, {2, ":new", false, {}}); });
    add([](std::string& o) { AppendInsert(o, 2, 0, "fresh"); });
    add([](std::string& o) { AppendPageRenamed(o, 2, ":newer"); });
    add([](std::string& o) { AppendPageAdded(o, {3, ":gone", true, FingerprintOf("x")}); });
    add([](std::string& o) { AppendInsert(o, 3, 0, "y"); });
    add([](std::string& o) { AppendPageDeleted(o, 3); });
    return w;
}

TEST(EditLog, GivesBackEveryRecordOfEveryPage) {
    const EditLogReading r = ReadEditLog(Typical().bytes);
    ASSERT_EQ(r.state, EditLogReading::State::Read) << r.why;
    EXPECT_EQ(r.file, "/home/u/文書.txt");
    EXPECT_EQ(r.device, 0x803u);
    EXPECT_EQ(r.fileIndex, 77u);
    EXPECT_EQ(r.records, 10u);
    EXPECT_EQ(r.droppedBytes, 0u);
    ASSERT_EQ(r.pages.size(), 4u);

    EXPECT_EQ(ApplyEdits("main text", r.pages[0].edits), std::string("\0X\r\n", 4) + " text");
    EXPECT_FALSE(r.pages[0].baseCopy);
    ASSERT_TRUE(r.pages[1].baseCopy);
    EXPECT_EQ(ApplyEdits(*r.pages[1].baseCopy, r.pages[1].edits), "notes!");
    EXPECT_TRUE(r.pages[2].added);
    EXPECT_EQ(r.pages[2].page.stream, ":newer");
    EXPECT_EQ(ApplyEdits("", r.pages[2].edits), "fresh");
    EXPECT_TRUE(r.pages[3].deleted);
    EXPECT_TRUE(r.pages[3].edits.empty());
    EXPECT_TRUE(r.holdsEdits());
}

TEST(EditLog, ARebaseForgetsTheEditsAndTheCopyBeforeIt) {
    std::string bytes;
    AppendLogStart(bytes, Header());
    AppendBaseCopy(bytes, 0, "main text");
    AppendInsert(bytes, 0, 0, "saved ");
    AppendRebase(bytes, 0, true, FingerprintOf("saved main text"));
    AppendInsert(bytes, 0, 15, "!");
    // A copy of bytes the edits do not apply to is not kept.
    AppendBaseCopy(bytes, 1, "other");
    const EditLogReading r = ReadEditLog(bytes);
    ASSERT_EQ(r.state, EditLogReading::State::Read) << r.why;
    EXPECT_FALSE(r.pages[0].baseCopy);
    EXPECT_EQ(ApplyEdits("saved main text", r.pages[0].edits), "saved main text!");
    EXPECT_FALSE(r.pages[1].baseCopy);
}

// A crash can stop the log's write after any byte: the records before the
// cut come back, the cut one goes, and nothing else is made up.
TEST(EditLog, ATornTailAtAnyByteDropsOnlyTheLastRecord) {
    const Written w = Typical();
    for (std::size_t cut = 0; cut < w.bytes.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const EditLogReading r = ReadEditLog(std::string_view(w.bytes).substr(0, cut));
        if (cut < w.ends[0]) {
            EXPECT_EQ(r.state, EditLogReading::State::Empty);
            continue;
        }
        ASSERT_EQ(r.state, EditLogReading::State::Read) << r.why;
        std::size_t whole = 0;
        while (whole + 1 < w.ends.size() && w.ends[whole + 1] <= cut) ++whole;
        EXPECT_EQ(r.records, whole);
        EXPECT_EQ(r.droppedBytes, cut - w.ends[whole]);
    }
}

TEST(EditLog, ATailOfZerosOrGarbageIsDropped) {
    for (const std::string& tail :
         {std::string(4096, '\0'), std::string(100, '\xff'), std::string("\x05\0\0\0\x02", 5)}) {
        std::string bytes = Typical().bytes + tail;
        const EditLogReading r = ReadEditLog(bytes);
        ASSERT_EQ(r.state, EditLogReading::State::Read);
        EXPECT_EQ(r.records, 10u);
        EXPECT_EQ(r.droppedBytes, tail.size());
    }
}

TEST(EditLog, AnythingButALogOrADamagedHeaderIsUnreadable) {
    const std::string good = Typical().bytes;
    EXPECT_EQ(ReadEditLog("").state, EditLogReading::State::Empty);
    EXPECT_EQ(ReadEditLog("QVED").state, EditLogReading::State::Empty);
    EXPECT_EQ(ReadEditLog("hello, world").state, EditLogReading::State::Unreadable);
    const std::size_t headerEnd = Typical().ends[0];
    for (std::size_t i = 0; i < headerEnd; ++i) {
        std::string flipped = good;
        flipped[i] = static_cast<char>(flipped[i] ^ 0x01);
        const EditLogReading r = ReadEditLog(flipped);
        // A flipped length may make the header look cut short: then it
        // holds nothing, which is no worse. Never is it read as whole.
        EXPECT_NE(r.state, EditLogReading::State::Read) << "byte " << i;
    }
}

TEST(EditLog, AWholeRecordForAPageItNeverHadIsUnreadable) {
    std::string bytes;
    AppendLogStart(bytes, Header());
    AppendInsert(bytes, 9, 0, "x");
    EXPECT_EQ(ReadEditLog(bytes).state, EditLogReading::State::Unreadable);
}

TEST(EditLog, EditsMustFitTheTextTheyApplyTo) {
    const std::vector<Edit> edits = {{true, 3, 2, "ab"}, {false, 0, 5, ""}};
    EXPECT_TRUE(EditsFit(3, edits));
    EXPECT_FALSE(EditsFit(2, edits));
    EXPECT_FALSE(EditsFit(3, {{false, 1, 3, ""}}));
    EXPECT_EQ(ApplyEdits("xyz", edits), "");
}

// Runs of the text and of what was inserted, and the condensed edits, give
// the same text as the edits made one by one, for edits anywhere; typing
// with now and then a key taken back stays one run, one insertion.
TEST(EditLog, RunsOfTheEditedTextAreTheTextTheEditsMake) {
    unsigned state = 7;
    const auto next = [&state](unsigned below) {
        state = state * 1103515245u + 12345u;
        return (state >> 16) % below;
    };
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string base(next(40), 'o');
        std::string text = base;
        std::vector<Edit> edits;
        for (int n = static_cast<int>(next(30)); n > 0; --n) {
            const std::uint64_t at = next(static_cast<unsigned>(text.size()) + 1);
            if (next(3) == 0 && at < text.size()) {
                const std::uint64_t length = 1 + next(static_cast<unsigned>(text.size() - at));
                edits.push_back({false, at, length, ""});
            } else {
                edits.push_back({true, at, 0, std::string(1 + next(3), static_cast<char>('a' + next(26)))});
            }
            text = ApplyEdits(text, {edits.back()});
        }
        const EditedText runs = EditInRuns(base.size(), edits);
        std::string joined;
        for (const EditedText::Run& run : runs.runs)
            joined += (run.inserted ? runs.inserted : base).substr(run.offset, run.length);
        EXPECT_EQ(joined, text);
        EXPECT_EQ(runs.size(), text.size());
        const std::vector<Edit> condensed = Condensed(base.size(), edits);
        EXPECT_TRUE(EditsFit(base.size(), condensed));
        EXPECT_EQ(ApplyEdits(base, condensed), text);
    }

    std::vector<Edit> typing;
    std::uint64_t at = 5;
    for (int k = 0; k < 100; ++k) {
        if (k % 10 == 9)
            typing.push_back({false, --at, 1, ""});
        else
            typing.push_back({true, at++, 0, "x"});
    }
    const EditedText typed = EditInRuns(10, typing);
    EXPECT_EQ(typed.runs.size(), 3u);
    EXPECT_EQ(typed.inserted, std::string(80, 'x'));
    EXPECT_EQ(Condensed(10, typing), (std::vector<Edit>{{true, 5, 0, std::string(80, 'x')}}));
}

}  // namespace
}  // namespace quorvent::core
