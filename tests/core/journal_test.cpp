// The rollback journal's layout and the judgement of a stream found after an
// interrupted save.
#include "core/journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace quorvent::core {
namespace {

// Checks how an interrupted save is told from its leftovers: the header is encoded and decoded,
// the checksum is tried against small changes, and ClassifyStream judges a stream from the header,
// the old bytes and what is there now. Pattern makes all long test data and HeaderFor turns an old
// and a new text into the header a save between them would have. Patterns with different bases
// differ at every index, so in the classification cases an old byte never passes for a new one at
// the same place.
std::string Pattern(std::size_t size, char base) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(base + static_cast<char>(i * 7 % 61));
    return s;
}

// The old text goes in as one checksum over the whole, the new text as a fingerprint for each
// block. ClassifyStream is handed the old bytes again but never the new ones, so these block
// fingerprints are all it has to recognise new data by.
JournalHeader HeaderFor(const std::string& oldBytes, const std::string& newBytes) {
    JournalHeader h;
    h.file = "/home/u/doc.txt";
    h.stream = ":notes";
    h.device = 0x803;
    h.fileIndex = 1234567;
    h.oldLength = oldBytes.size();
    h.oldChecksum = FingerprintOf(oldBytes).hash;
    h.newLength = newBytes.size();
    h.newBlocks = FingerprintBlocks(newBytes);
    return h;
}

TEST(JournalHeader, RoundTripsAndRefusesEveryDamage) {
    const JournalHeader header = HeaderFor(Pattern(10000, 'a'), Pattern(9000, 'b'));
    const std::string bytes = EncodeJournalHeader(header);
    // The first kJournalPrefixSize bytes alone must tell the length of the whole header. Both
    // checks are ASSERTs because the refusals below prove nothing unless the undamaged bytes are
    // accepted.
    ASSERT_EQ(JournalHeaderSize(bytes.substr(0, kJournalPrefixSize)), bytes.size());
    ASSERT_EQ(DecodeJournalHeader(bytes), header);

    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::string flipped = bytes;
        // One flipped bit at every position in turn, so no field may go unprotected, lengths
        // included.
        flipped[i] = static_cast<char>(flipped[i] ^ 0x10);
        EXPECT_FALSE(DecodeJournalHeader(flipped)) << "byte " << i;
    }
    for (std::size_t cut : {std::size_t{0}, std::size_t{15}, std::size_t{16}, bytes.size() - 1}) {
        EXPECT_FALSE(DecodeJournalHeader(bytes.substr(0, cut))) << "cut at " << cut;
    }
    EXPECT_FALSE(JournalHeaderSize("not a journal at all"));
}

void Put64At(std::string& bytes, std::size_t at, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A header whose body was changed by hand, with its size and checksum made
// to fit again: only what the decoder itself checks can refuse it.
std::string Resealed(std::string bytes) {
    bytes.resize(bytes.size() - 8);
    Put64At(bytes, 8, bytes.size() + 8);
    bytes.append(8, '\0');
    Put64At(bytes, bytes.size() - 8, Checksum64(std::string_view(bytes).substr(0, bytes.size() - 8)));
    return bytes;
}

// Journals of the first layout, which had no word on the volume, still read
// (as of a volume known by its mount); a count of checksums past what the
// header holds is refused, not made room for.
TEST(JournalHeader, ReadsTheFirstLayoutAndRefusesCountsPastItsBytes) {
    JournalHeader header = HeaderFor(Pattern(10000, 'a'), Pattern(9000, 'b'));
    header.lastingVolume = true;
    const std::string bytes = EncodeJournalHeader(header);
    const std::size_t flags = kJournalPrefixSize + 8 + header.file.size() + 8 + header.stream.size() + 16;
    std::string first = bytes;
    first.erase(flags, 8);
    first[7] = '1';
    JournalHeader asFirst = header;
    asFirst.lastingVolume = false;
    EXPECT_EQ(DecodeJournalHeader(Resealed(first)), asFirst);

    std::string huge = EncodeJournalHeader(HeaderFor("", ""));
    const std::size_t newLength = kJournalPrefixSize + 8 + header.file.size() + 8 + header.stream.size() + 40;
    Put64At(huge, newLength, std::uint64_t{1} << 62);
    Put64At(huge, newLength + 8, (std::uint64_t{1} << 62) / kFingerprintBlock);
    EXPECT_FALSE(DecodeJournalHeader(Resealed(huge)));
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
    // The two places hold different bytes, 'x' + 21 (3 * 7) and 'x' + 36 (280 % 61), so the swap
    // really changes the text while the set of bytes stays the same.
    std::swap(swapped[3], swapped[40]);
    EXPECT_NE(Checksum64(swapped), fp);
}

// Journals and edit logs left by an earlier build are read with these
// values: a faster checksum must give the same ones. Bytes above 0x7F too,
// and every tail length of the lanes.
TEST(Checksum64, GivesTheValuesEarlierBuildsWrote) {
    const struct {
        std::size_t size;
        std::uint64_t checksum;
    } known[] = {
        {0, 0xd8a310150df90781ULL},     {1, 0x69af5824113e789aULL},   {7, 0x1867bb0f5d1efc4dULL},
        {8, 0x1161ae737f41137dULL},     {31, 0x20d3f157e572d1d3ULL},  {32, 0x29c4dac412ef55bfULL},
        {33, 0x2361620438d279c0ULL},    {100, 0x6e4abe38c62b080aULL}, {4096, 0x059b44d6749290d6ULL},
        {10000, 0x3ca187925e5cba91ULL},
    };
    for (const auto& k : known) EXPECT_EQ(Checksum64(Pattern(k.size, '\x90')), k.checksum) << k.size;
    EXPECT_EQ(FingerprintOf(Pattern(10000, '\x90')), (Fingerprint{10000, 0xba1dfd7ddbedfc91ULL}));
}

// Bytes that come in pieces of any size (a text converted as it is saved)
// are fingerprinted and written block by block as if they had come whole.
TEST(BlocksInPieces, FingerprintsAndRunsAsIfWhole) {
    const std::size_t B = kFingerprintBlock;
    // Five whole blocks and 17 bytes more, so the end is a short block. The piece sizes fall
    // below, on and above a block boundary, and 6 * B delivers everything in one call.
    const std::string big = Pattern(5 * B + 17, 'q');
    for (const std::size_t piece : {std::size_t{1}, std::size_t{1000}, B - 1, B, B + 1, 2 * B, 3 * B + 7, 6 * B}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        FingerprintBuilder fingerprints;
        BlockRuns runs;
        std::string written;
        bool shortRunSeen = false;
        const auto put = [&](std::string_view run) {
            EXPECT_FALSE(shortRunSeen) << "a run shorter than a block before the end";
            EXPECT_EQ(written.size() % B, 0u);
            // A run may span several blocks, but only the last may end inside one. Once such a run
            // has been seen, any further call fails the check at the top.
            shortRunSeen = run.size() % B != 0;
            written.append(run);
            return true;
        };
        for (std::size_t at = 0; at < big.size(); at += piece) {
            const std::string_view part = std::string_view(big).substr(at, piece);
            fingerprints.add(part);
            ASSERT_TRUE(runs.add(part, put));
        }
        // The 17 bytes left over have no full block to complete, so without finish they would not
        // reach written.
        ASSERT_TRUE(runs.finish(put));
        EXPECT_EQ(written, big);
        EXPECT_EQ(fingerprints.blocks(), FingerprintBlocks(big));
        EXPECT_EQ(fingerprints.size(), big.size());
    }

    // A run that cannot be written stops the rest.
    BlockRuns runs;
    int puts = 0;
    // Accepts the first run (1 < 2) and refuses the second (2 < 2). The refusal must come back out
    // of add, and the count staying at 2 shows that nothing is offered after it.
    const auto refuse = [&](std::string_view) { return ++puts < 2; };
    EXPECT_TRUE(runs.add(std::string_view(big).substr(0, B + 10), refuse));
    EXPECT_FALSE(runs.add(std::string_view(big).substr(B + 10, 2 * B), refuse));
    EXPECT_EQ(puts, 2);
}

// old and new text cut in blocks, as a save leaves them when it stops.
std::string Mixed(const std::string& oldBytes, const std::string& newBytes, std::size_t newUpTo) {
    std::string s = newBytes.substr(0, newUpTo);
    // Once the new bytes reach past the old end nothing of the old text is left to add. With a
    // shorter new text the result keeps the old length, as the stream has not been cut yet.
    if (newUpTo < oldBytes.size()) s += oldBytes.substr(newUpTo);
    return s;
}

TEST(ClassifyStream, TellsTheSavesOwnStatesFromAnotherProgramsWrite) {
    const std::size_t B = kFingerprintBlock;
    const std::string oldLong = Pattern(5 * B + 100, 'a');
    const std::string newShort = Pattern(3 * B + 7, 'b');
    const std::string newLong = Pattern(7 * B + 3, 'c');

    struct Case {
        const char* what;
        std::string oldBytes, newBytes, current;
        StreamState expected;
    };
    // Only block 2 is new here, with old blocks on both sides, so Torn cannot depend on the new
    // blocks coming first.
    std::string scattered = oldLong;  // a power cut: some new pages reached the disk, others not
    scattered.replace(2 * B, B, newLong.substr(2 * B, B));
    std::string oneByteOff = Mixed(oldLong, newLong, 2 * B);
    // The place lies in block 1, which holds new bytes, and '!' is below every value the pattern
    // can give, so that block matches neither text.
    oneByteOff[B + 5] = '!';
    // The length is exactly that of the new text, 7 * B + 3, so only the contents of the last
    // blocks can give it away.
    std::string zeroTail = newLong.substr(0, 6 * B) + std::string(B + 3, '\0');
    // When old and new are the same, as with two empty texts, Complete wins over Untouched. Past
    // the old end of 5 * B + 100 a growing stream counts as the save's own only if it stops on a
    // block boundary: 6 * B is Torn, 6 * B + 9 is Foreign.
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
