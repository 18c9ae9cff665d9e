// The rollback journal's layout and the judgement of a stream found after an
// interrupted save.
#include "core/journal.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvent::core {
namespace {

std::string Pattern(std::size_t size, char base) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(base + static_cast<char>(i * 7 % 61));
    return s;
}

JournalHeader HeaderFor(const std::string& oldBytes, const std::string& newBytes) {
    JournalHeader h;
    h.file = "/home/u/doc.txt";
    h.stream = ":notes";
    h.device = 0x803;
    h.fileIndex = 1234567;
    h.oldLength = oldBytes.size();
    BlockFingerprints old;
    old.add(oldBytes);
    h.oldChecksum = old.total();
    h.newLength = newBytes.size();
    h.newBlocks = FingerprintBlocks(newBytes);
    return h;
}

TEST(JournalHeader, RoundTripsAndRefusesEveryDamage) {
    const JournalHeader header = HeaderFor(Pattern(10000, 'a'), Pattern(9000, 'b'));
    const std::string bytes = EncodeJournalHeader(header);
    ASSERT_EQ(JournalHeaderSize(bytes.substr(0, kJournalPrefixSize)), bytes.size());
    ASSERT_EQ(DecodeJournalHeader(bytes), header);

    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string flipped = bytes;
        flipped[i] = static_cast<char>(flipped[i] ^ 0x10);
        EXPECT_FALSE(DecodeJournalHeader(flipped)) << "byte " << i;
    }
    for (std::size_t cut : {std::size_t{0}, std::size_t{15}, std::size_t{16}, bytes.size() - 1}) {
        EXPECT_FALSE(DecodeJournalHeader(bytes.substr(0, cut))) << "cut at " << cut;
    }
    EXPECT_FALSE(JournalHeaderSize("not a journal at all"));
}

TEST(Checksum64, SeesEveryByteAndItsPlace) {
    const std::string base = Pattern(100, 'x');
    const std::uint64_t fp = Checksum64(base);
    for (std::size_t i = 0; i < base.size(); ++i) {
        std::string changed = base;
        changed[i] = static_cast<char>(changed[i] + 1);
        EXPECT_NE(Checksum64(changed), fp) << i;
    }
    EXPECT_NE(Checksum64(base + '\0'), fp);
    EXPECT_NE(Checksum64(""), Checksum64(std::string(1, '\0')));
    std::string swapped = base;
    std::swap(swapped[3], swapped[40]);
    EXPECT_NE(Checksum64(swapped), fp);

    BlockFingerprints pieces;  // fed in pieces, as a copy loop does
    const std::string big = Pattern(5 * kJournalBlock + 17, 'q');
    pieces.add(std::string_view(big).substr(0, 2 * kJournalBlock));
    pieces.add(std::string_view(big).substr(2 * kJournalBlock));
    EXPECT_EQ(pieces.blocks(), FingerprintBlocks(big));
}

// old and new text cut in blocks, as a save leaves them when it stops.
std::string Mixed(const std::string& oldBytes, const std::string& newBytes, std::size_t newUpTo) {
    std::string s = newBytes.substr(0, newUpTo);
    if (newUpTo < oldBytes.size()) s += oldBytes.substr(newUpTo);
    return s;
}

TEST(ClassifyStream, TellsTheSavesOwnStatesFromAnotherProgramsWrite) {
    const std::size_t B = kJournalBlock;
    const std::string oldLong = Pattern(5 * B + 100, 'a');
    const std::string newShort = Pattern(3 * B + 7, 'b');
    const std::string newLong = Pattern(7 * B + 3, 'c');

    struct Case {
        const char* what;
        std::string oldBytes, newBytes, current;
        StreamState expected;
    };
    std::string scattered = oldLong;  // a power cut: some new pages reached the disk, others not
    scattered.replace(2 * B, B, newLong.substr(2 * B, B));
    std::string oneByteOff = Mixed(oldLong, newLong, 2 * B);
    oneByteOff[B + 5] = '!';
    std::string zeroTail = newLong.substr(0, 6 * B) + std::string(B + 3, '\0');
    const Case cases[] = {
        {"old bytes", oldLong, newShort, oldLong, StreamState::Untouched},
        {"new bytes, shorter", oldLong, newShort, newShort, StreamState::Complete},
        {"new bytes, longer", oldLong, newLong, newLong, StreamState::Complete},
        {"empty to empty", "", "", "", StreamState::Complete},
        {"emptied", oldLong, "", "", StreamState::Complete},
        {"killed after two blocks, growing", oldLong, newLong, Mixed(oldLong, newLong, 2 * B), StreamState::Torn},
        {"grown past the old end, not yet cut", oldLong, newLong, newLong.substr(0, 6 * B), StreamState::Torn},
        {"written whole, not yet cut", oldLong, newShort, Mixed(oldLong, newShort, newShort.size()), StreamState::Torn},
        {"killed after one block, shrinking", oldLong, newShort, Mixed(oldLong, newShort, B), StreamState::Torn},
        {"pages out of order", oldLong, newLong, scattered, StreamState::Torn},
        {"one byte not ours", oldLong, newLong, oneByteOff, StreamState::Foreign},
        {"appended to by another program", oldLong, newShort, oldLong + "more", StreamState::Foreign},
        {"shorter than both", oldLong, newLong, oldLong.substr(0, B), StreamState::Foreign},
        {"rewritten whole", oldLong, newShort, Pattern(5 * B, 'z'), StreamState::Foreign},
        {"cut inside a block past the old end", oldLong, newLong, newLong.substr(0, 6 * B + 9), StreamState::Foreign},
        {"zeros where new bytes belong", oldLong, newLong, zeroTail, StreamState::Foreign},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ClassifyStream(HeaderFor(c.oldBytes, c.newBytes), c.oldBytes, c.current), c.expected);
    }
}

}  // namespace
}  // namespace quorvent::core
