// The saving protocol over a volume in memory: the kills, faults and
// recoveries the real volumes go through, with no volume at all, plus what
// no real volume shows on demand (a power cut, a close that fails, another
// window between two calls of a save).
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/byte_source.h"
#include "core/journal.h"
#include "journal_cases.h"
#include "memory_file_ops.h"
#include "platform/file_ops.h"

namespace quorvent::platform {
namespace {

using journalcases::B;
using journalcases::InPieces;
using journalcases::Pattern;
using journalcases::Shape;
using memory::Ending;
using memory::Fault;
using memory::MemoryFileOps;
using memory::Op;

const std::string kFile = "/m/doc.txt";
// The trailing slash lets this serve two ways: a journal's full path is made by appending its
// name, and a fault given this path is meant for the journals and not for the document.
const std::string kJournals = std::string(MemoryFileOps::kFolder) + "/";
const std::vector<std::string> kNone;

// A new source is built for each call, so its pass count starts again and the same bytes can be
// saved twice on one volume. A piece of 0 hands them over whole.
Status Save(MemoryFileOps& ops, const std::string& stream, const std::string& bytes, std::size_t piece = 0) {
    InPieces pieces(bytes, piece);
    return OverwriteInPlace(ops, kFile, stream, pieces);
}

struct KillCase {
    const char* what;
    const char* stream;
    Shape shape;
    Ending ending;
};

// GoogleTest finds this by its name and signature and prints the row's label in its messages,
// where it would otherwise dump the raw bytes of the struct.
void PrintTo(const KillCase& c, std::ostream* os) { *os << c.what; }

class KillAtEveryCall : public testing::TestWithParam<KillCase> {};

// Walks the kill through the save one call at a time, each time on a fresh volume, until n lies
// beyond the last call and the save completes. That last round also checks the undisturbed save,
// so the loop needs no count of the calls in advance.
TEST_P(KillAtEveryCall, LeavesTheOldOrTheNewBytesAfterTheNextOpen) {
    const KillCase& c = GetParam();
    const std::string stream = c.stream;
    const std::string oldBytes = Pattern(c.shape.oldSize, 'a');
    const std::string newBytes = Pattern(c.shape.newSize, 'K');
    int rolledBack = 0;
    bool finished = false;
    // The bound only stops a loop that would not end: if it is reached, finished is still false
    // and the check after the loop fails.
    for (int n = 1; n < 400 && !finished; ++n) {
        SCOPED_TRACE("killed at call " + std::to_string(n));
        MemoryFileOps ops;
        ops.put(kFile, "main");
        ops.put(kFile + stream, oldBytes);
        ops.killAt = n;
        try {
            finished = Save(ops, stream, newBytes, c.shape.piece).ok();
            // A kill leaves by the exception and skips the assignment, so finished stays false.
            // Getting here with false means that the save returned an error although no fault was
            // set.
            ASSERT_TRUE(finished);
        } catch (const memory::Killed&) {
        }
        // Runs after a completed save as well, so with a power cut the last round also proves that
        // a save reported as done had its bytes synced.
        ops.restart(c.ending);

        for (const Recovery& r : RecoverInterruptedSaves(ops, kFile)) {
            ASSERT_EQ(r.outcome, Recovery::Outcome::RolledBack) << r.journal;
            ++rolledBack;
        }
        const std::string now = *ops.get(kFile + stream);
        if (finished) {
            EXPECT_EQ(now, newBytes);
        } else {
            // Both answers are right: a kill before the overwrite leaves the old bytes, one after
            // the last new byte is in place can leave the new. What may not appear is a mixture,
            // and the size in the message hints at where it was torn.
            EXPECT_TRUE(now == oldBytes || now == newBytes) << "size " << now.size();
        }
        // Saving a named stream must not touch the file's main stream, which was given its own
        // short text above.
        if (!stream.empty()) {
            EXPECT_EQ(*ops.get(kFile), "main");
        }
        // Holds for each kill, including those that fall before the overwrite, when there is
        // nothing to roll back but an unfinished journal may lie in the folder.
        EXPECT_EQ(ops.journalFiles(), kNone);
    }
    EXPECT_TRUE(finished);
    // A power cut takes the unsynced new bytes with it: nothing is torn.
    if (c.ending == Ending::PowerCut) {
        EXPECT_EQ(rolledBack, 0);
    } else {
        // Guards against a loop that passes without testing anything: if no kill ever tore the
        // stream, the checks above would hold without a single rollback.
        EXPECT_GT(rolledBack, 0) << "no kill fell inside the overwrite";
    }
}

// The shapes cover a stream that grows, one that must be cut, and pieces that straddle blocks:
// with pieces of 3 * B / 2 the first ends in the middle of the second block. The lambda makes the
// label the test's name, so labels may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Memory, KillAtEveryCall,
    testing::Values(KillCase{"main_growing", "", journalcases::kGrowing, Ending::ProcessKilled},
                    KillCase{"main_shrinking", "", journalcases::kShrinking, Ending::ProcessKilled},
                    KillCase{"main_in_pieces", "", journalcases::kGrowingInPieces, Ending::ProcessKilled},
                    KillCase{"stream_in_pieces", ":notes", journalcases::kShrinkingInPieces, Ending::ProcessKilled},
                    KillCase{"main_growing_power_cut", "", journalcases::kGrowing, Ending::PowerCut},
                    KillCase{"stream_shrinking_power_cut", ":notes", journalcases::kShrinking, Ending::PowerCut},
                    KillCase{"main_shrinking_journal_unsynced", "", journalcases::kShrinking, Ending::JournalNotSynced},
                    KillCase{"stream_in_pieces_journal_unsynced", ":notes", journalcases::kShrinkingInPieces,
                             Ending::JournalNotSynced}),
    [](const testing::TestParamInfo<KillCase>& info) { return std::string(info.param.what); });

// Old bytes over many of the journal's copy chunks, copied by one thread
// and, past 16 MiB, by two in turns: a kill anywhere in the save is still
// put right at the next open, which trusts the journal's old bytes only when
// they have the checksum the copy took of them. (A write is one call a block
// here, so the kills fall at a few places spread over the whole save, not at
// every call.)
TEST(MemoryVolume, AKillInASaveOfManyChunksIsPutRight) {
    for (const std::size_t mib : {std::size_t{5}, std::size_t{20}}) {
        const std::string oldBytes = Pattern((mib << 20) + B + 3, 'a');
        const std::string newBytes = Pattern((mib << 20) + 7, 'K');
        MemoryFileOps counting;
        counting.put(kFile, oldBytes);
        counting.killAt = std::numeric_limits<int>::max();
        ASSERT_TRUE(Save(counting, "", newBytes).ok());
        const int calls = counting.calls;
        int rolledBack = 0;
        for (int k = 1; k < 16; ++k) {
            const int n = calls * k / 16;
            SCOPED_TRACE(std::to_string(mib) + " MiB, killed at call " + std::to_string(n) + " of " +
                         std::to_string(calls));
            MemoryFileOps ops;
            ops.put(kFile, oldBytes);
            ops.killAt = n;
            EXPECT_THROW((void)Save(ops, "", newBytes), memory::Killed);
            ops.restart(Ending::ProcessKilled);
            for (const Recovery& r : RecoverInterruptedSaves(ops, kFile)) {
                ASSERT_EQ(r.outcome, Recovery::Outcome::RolledBack) << r.journal;
                ++rolledBack;
            }
            const std::string now = *ops.get(kFile);
            EXPECT_TRUE(now == oldBytes || now == newBytes) << "size " << now.size();
            EXPECT_EQ(ops.journalFiles(), kNone);
        }
        EXPECT_GT(rolledBack, 0);
    }
}

// A journal write that fails in the part of the copy two threads share:
// the save says so and touches nothing.
TEST(MemoryVolume, AFailedJournalWriteInATwoThreadCopyTouchesNothing) {
    const std::string oldBytes = Pattern((std::size_t{20} << 20) + 5, 'a');
    const std::string newBytes = Pattern(std::size_t{20} << 20, 'K');
    MemoryFileOps ops;
    ops.put(kFile, oldBytes);
    ops.faults.push_back(Fault{Op::Write, kJournals, std::uint64_t{18} << 20, EIO});
    const Status status = Save(ops, "", newBytes);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code, EIO);
    EXPECT_EQ(*ops.get(kFile), oldBytes);
    EXPECT_EQ(ops.journalFiles(), kNone);
    EXPECT_TRUE(Save(ops, "", newBytes).ok());
    EXPECT_EQ(*ops.get(kFile), newBytes);
}

// A save killed while its stream is torn, and every kill of the recovery
// that follows: the open after that still finds the old bytes.
TEST(MemoryVolume, AKillDuringTheRecoveryIsRecoveredAtTheNextOpen) {
    const std::string oldBytes = Pattern(4 * B + 1, 'o');
    const std::string newBytes = Pattern(2 * B + 3, 'N');
    bool finished = false;
    for (int n = 1; n < 200 && !finished; ++n) {
        SCOPED_TRACE("recovery killed at call " + std::to_string(n));
        MemoryFileOps ops;
        ops.put(kFile, oldBytes);
        // The new text is shorter than the old, so the save has to cut the stream, and dying there
        // leaves 2 * B + 3 new bytes followed by the tail of the old ones.
        ops.faults.push_back(Fault{Op::SetLength, kFile, 0, memory::kKill});
        EXPECT_THROW((void)Save(ops, "", newBytes), memory::Killed);
        ops.restart(Ending::ProcessKilled);
        // The precondition of the whole test: with a stream that was not torn, the recovery would
        // have nothing to put back and the kills below would prove nothing.
        ASSERT_NE(*ops.get(kFile), oldBytes);

        // Set only after the save has died, so that the kill falls among the calls of the
        // recovery.
        ops.killAt = n;
        try {
            // One report means that the recovery ran to its end. A kill throws before the
            // assignment and sends the loop on to the next call.
            finished = RecoverInterruptedSaves(ops, kFile).size() == 1;
        } catch (const memory::Killed&) {
        }
        ops.restart(Ending::ProcessKilled);
        (void)RecoverInterruptedSaves(ops, kFile);
        // The rollback must be repeatable: whether the first recovery died early, late or not at
        // all, the second ends with the same bytes. So the journal may go only after the old bytes
        // are back for good.
        EXPECT_EQ(*ops.get(kFile), oldBytes);
        EXPECT_EQ(ops.journalFiles(), kNone);
    }
    EXPECT_TRUE(finished);
}

Op OpOf(journalcases::Step step) {
    switch (step) {
    case journalcases::Step::Write:
        return Op::Write;
    case journalcases::Step::Cut:
        return Op::SetLength;
    case journalcases::Step::Sync:
        return Op::Sync;
    case journalcases::Step::Reserve:
        return Op::Reserve;
    }
    // Not reached for the four steps above. It gives the function a value on every path, and with
    // no default label a compiler can still warn of a step that is not handled.
    return Op::Write;
}

TEST(MemoryVolume, AFailurePartWayPutsTheOldBytesBack) {
    for (const journalcases::PartWayFault& fault : journalcases::kPartWayFaults) {
        SCOPED_TRACE(fault.what);
        // The cut is part of a save only when the text gets shorter, so the row that fails it
        // needs the shorter text. The other rows use the longer one, which also gives the row past
        // the old end something to write there.
        const std::string& newBytes = fault.shorter ? journalcases::kPartWayShorter : journalcases::kPartWayLonger;
        MemoryFileOps ops;
        ops.put(kFile, journalcases::kPartWayOld);
        ops.put(kFile + ":other", "unrelated");
        ops.faults.push_back(Fault{OpOf(fault.step), kFile, fault.from, fault.code});
        const Status status = Save(ops, "", newBytes);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().call, fault.call);
        // A write that takes nothing sets no error code, so the save has to supply one: the row
        // with code 0 is expected to come out as EIO.
        EXPECT_EQ(status.error().code, fault.code == 0 ? EIO : fault.code);
        EXPECT_EQ(status.error().kind, Error::Kind::Call);
        EXPECT_EQ(*ops.get(kFile), journalcases::kPartWayOld);
        EXPECT_EQ(*ops.get(kFile + ":other"), "unrelated");
        EXPECT_EQ(ops.journalFiles(), kNone);
        EXPECT_TRUE(Save(ops, "", newBytes).ok());  // the same save goes through once the fault is gone
        EXPECT_EQ(*ops.get(kFile), newBytes);
    }
}

// The file system can refuse the close that would end a save, reporting a
// write it could not carry out after all: the old bytes go back through a
// new handle.
TEST(MemoryVolume, AFailedCloseRollsBack) {
    MemoryFileOps ops;
    ops.put(kFile, journalcases::kPartWayOld);
    ops.faults.push_back(Fault{Op::Close, kFile});
    const Status status = Save(ops, "", journalcases::kPartWayLonger);
    ASSERT_FALSE(status.ok());
    // The error names the close that failed and not a step of the rollback that followed it.
    EXPECT_EQ(status.error().call, "close");
    EXPECT_EQ(*ops.get(kFile), journalcases::kPartWayOld);
    EXPECT_EQ(ops.journalFiles(), kNone);
}

TEST(MemoryVolume, NoJournalNoOverwrite) {
    struct JournalFault {
        const char* what;
        Fault fault;
        // Comes last and has a default, so that only the row that differs has to name its kind. A
        // stream that cannot be read is a failed call on the document itself, while the other rows
        // fail on the journal's side.
        Error::Kind kind = Error::Kind::NoJournal;
    };
    const JournalFault faults[] = {
        {"the state folder cannot be made", {Op::MakeFolder, MemoryFileOps::kFolder, 0, EROFS}},
        {"the journal cannot be made", {Op::Open, kJournals, 0, EACCES}},
        {"no space for the journal", {Op::Write, kJournals, 0, ENOSPC}},
        {"the journal's sync fails", {Op::Sync, kJournals}},
        {"the journal's rename fails", {Op::Rename, kJournals}},
        {"the stream cannot be read", {Op::Read, kFile}, Error::Kind::Call},
    };
    for (const JournalFault& f : faults) {
        SCOPED_TRACE(f.what);
        MemoryFileOps ops;
        ops.put(kFile, "the old text\r\n");
        ops.faults.push_back(f.fault);
        const Status status = Save(ops, "", "the new text");
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().kind, f.kind);
        EXPECT_EQ(status.error().code, f.fault.code);
        EXPECT_EQ(*ops.get(kFile), "the old text\r\n");
        EXPECT_EQ(ops.journalFiles(), kNone) << "the unfinished journal goes";
    }
}

// The source fails in its fingerprinting pass (with its size told, that
// pass runs while the journal is being made, on another thread for large
// bytes) or in the write, gives other bytes in the write, or told a wrong
// size: the stream keeps its old bytes and no journal is left.
TEST(MemoryVolume, ASourceThatFailsPartWayPutsTheOldBytesBack) {
    const std::size_t large = (std::size_t{3} << 20) + 5;
    for (const std::size_t size : {journalcases::kPartWayLonger.size(), large}) {
        const std::string oldBytes = Pattern(size - 2 * B - 7, 'o');
        const std::string newBytes = Pattern(size, 'N');
        for (const bool told : {false, true}) {
            SCOPED_TRACE(std::to_string(size) + " bytes, size " + (told ? "told" : "not told"));
            const auto source = [&](std::size_t piece) {
                InPieces pieces(newBytes, piece);
                if (told) pieces.told = newBytes.size();
                return pieces;
            };
            const auto expectUntouched = [&](MemoryFileOps& ops) {
                EXPECT_EQ(*ops.get(kFile), oldBytes);
                EXPECT_EQ(ops.journalFiles(), kNone);
            };
            for (const int pass : {1, 2}) {
                for (const std::size_t at : {std::size_t{0}, 3 * B + 1000, newBytes.size() - 1}) {
                    SCOPED_TRACE("pass " + std::to_string(pass) + " throws at " + std::to_string(at));
                    MemoryFileOps ops;
                    ops.put(kFile, oldBytes);
                    InPieces pieces = source(1000);
                    pieces.throwInPass = pass;
                    pieces.throwAt = at;
                    EXPECT_THROW((void)OverwriteInPlace(ops, kFile, "", pieces), std::runtime_error);
                    expectUntouched(ops);
                }
            }
            MemoryFileOps ops;
            ops.put(kFile, oldBytes);
            InPieces changing = source(3 * B);
            changing.changeFromPass = 2;
            Status status = OverwriteInPlace(ops, kFile, "", changing);
            ASSERT_FALSE(status.ok());
            EXPECT_EQ(status.error().call, "write");
            expectUntouched(ops);

            for (const std::uint64_t wrong : {newBytes.size() - 1, newBytes.size() + 1}) {
                InPieces lying = source(0);
                lying.told = wrong;
                status = OverwriteInPlace(ops, kFile, "", lying);
                ASSERT_FALSE(status.ok()) << "told " << wrong;
                EXPECT_EQ(status.error().call, "write");
                expectUntouched(ops);
            }

            InPieces pieces = source(1000);  // and when all goes well
            ASSERT_TRUE(OverwriteInPlace(ops, kFile, "", pieces).ok());
            EXPECT_EQ(*ops.get(kFile), newBytes);
        }
    }
}

// Another window opens the file while a save in this one is between two
// calls: it leaves the save alone, whatever the stream holds meanwhile.
TEST(MemoryVolume, ASaveStillRunningIsLeftAlone) {
    MemoryFileOps ops;
    const std::string oldBytes = Pattern(3 * B, 'o');
    const std::string newBytes = Pattern(2 * B, 'N');
    ops.put(kFile, oldBytes);
    bool looked = false;
    ops.beforeCall = [&](Op op, const std::string& path) {
        // The recovery below makes calls of its own, which come through this hook again. Setting
        // looked before it starts keeps the hook from entering itself.
        if (looked || op != Op::SetLength || path != kFile) return;
        looked = true;
        const std::string midway = *ops.get(kFile);
        // By the cut the new text is written: two new blocks, then the last old one. It looks just
        // like a torn stream, so the bytes alone cannot tell the recovery to keep away.
        EXPECT_NE(midway, oldBytes);
        EXPECT_TRUE(RecoverInterruptedSaves(ops, kFile).empty());
        EXPECT_EQ(*ops.get(kFile), midway);
        EXPECT_EQ(ops.journalFiles().size(), 1u);
    };
    ASSERT_TRUE(Save(ops, "", newBytes).ok());
    // Without this the test would also pass if the save never came to the cut and the hook never
    // looked.
    EXPECT_TRUE(looked);
    EXPECT_EQ(*ops.get(kFile), newBytes);
    EXPECT_EQ(ops.journalFiles(), kNone);
}

// A save killed at the cut, which leaves the stream torn and its journal
// behind.
void TearBySave(MemoryFileOps& ops, const std::string& file, const std::string& newBytes) {
    // The callers pass a text shorter than the stream, so that the save has a cut for this fault
    // to strike.
    ops.faults.push_back(Fault{Op::SetLength, file, 0, memory::kKill});
    InPieces bytes(newBytes, 0);
    EXPECT_THROW((void)OverwriteInPlace(ops, file, "", bytes), memory::Killed);
    ops.restart(Ending::ProcessKilled);
}

TEST(MemoryVolume, TheNextOpenRollsBackOnlyWhatTheSaveItselfLeft) {
    const std::string oldBytes = Pattern(3 * B + 11, 'o');
    const std::string newBytes = Pattern(2 * B, 'N');
    struct Case {
        const char* what;
        void (*meanwhile)(MemoryFileOps&);
        std::vector<Recovery::Outcome> reports;
        bool oldBack;  // the old bytes are back, or the stream is as it was left
        bool journalStays;
    };
    const Case cases[] = {
        {"left torn", [](MemoryFileOps&) {}, {Recovery::Outcome::RolledBack}, true, false},
        {"written by another program since",
         [](MemoryFileOps& ops) { ops.put(kFile, "another program"); },
         {Recovery::Outcome::Kept},
         false,
         true},
        {"replaced by a new file of the same name",
         [](MemoryFileOps& ops) {
             // Erasing first makes the name lead to a new file, while the row above puts other
             // bytes into the file that was torn. Both must be kept from the rollback.
             ops.erase(kFile);
             ops.put(kFile, "a new file");
         },
         {Recovery::Outcome::Kept},
         false,
         true},
        {"its journal damaged",
         [](MemoryFileOps& ops) {
             const std::string journal = kJournals + ops.journalFiles().at(0);
             std::string bytes = *ops.get(journal);
             // Flips one bit of the last byte. The journal keeps its length, so the damage shows
             // only if its contents are checked, and then nothing may be written back from it.
             bytes.back() = static_cast<char>(bytes.back() ^ 1);
             ops.put(journal, bytes);
         },
         {Recovery::Outcome::Failed},
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MemoryFileOps ops;
        ops.put(kFile, oldBytes);
        TearBySave(ops, kFile, newBytes);
        c.meanwhile(ops);
        const std::string before = *ops.get(kFile);
        for (int open = 0; open < 2; ++open) {  // the same on every open until the user acts
            std::vector<Recovery::Outcome> outcomes;
            for (const Recovery& r : RecoverInterruptedSaves(ops, kFile)) outcomes.push_back(r.outcome);
            // A journal that stays is reported on both opens. One that was rolled back is reported
            // on the first only: for the torn row the outcomes are RolledBack, then none.
            EXPECT_EQ(outcomes, open == 0 || c.journalStays ? c.reports : std::vector<Recovery::Outcome>{});
            EXPECT_EQ(*ops.get(kFile), c.oldBack ? oldBytes : before);
            EXPECT_EQ(ops.journalFiles().size(), c.journalStays ? 1u : 0u);
        }
    }

    // Complete but for the commit: the journal just goes.
    MemoryFileOps ops;
    ops.put(kFile, oldBytes);
    // The kill strikes the removal of the journal, the save's last step, when all the new bytes
    // are in place.
    ops.faults.push_back(Fault{Op::Remove, kJournals, 0, memory::kKill});
    EXPECT_THROW((void)Save(ops, "", newBytes), memory::Killed);
    // The harshest ending is used here: the new bytes survive it only if they were synced before
    // the journal's removal began.
    ops.restart(Ending::PowerCut);
    ASSERT_EQ(ops.journalFiles().size(), 1u);
    EXPECT_TRUE(RecoverInterruptedSaves(ops, kFile).empty());
    EXPECT_EQ(*ops.get(kFile), newBytes);
    EXPECT_EQ(ops.journalFiles(), kNone);
}

// A new stream has no old bytes: it is written whole and synced.
TEST(MemoryVolume, ANewStreamIsWrittenWholeAndSynced) {
    MemoryFileOps ops;
    ops.put(kFile, "main");
    InPieces bytes(journalcases::kPartWayLonger, 1000);
    ASSERT_TRUE(WriteNewStream(ops, kFile, ":new", bytes).ok());
    // The power cut drops what was not synced, so finding the bytes afterwards proves the sync as
    // well as the write.
    ops.restart(Ending::PowerCut);
    EXPECT_EQ(*ops.get(kFile + ":new"), journalcases::kPartWayLonger);
    EXPECT_EQ(ops.journalFiles(), kNone);
}

}  // namespace
}  // namespace quorvent::platform
