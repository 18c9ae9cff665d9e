// The rollback journal of a save that overwrites a stream in place: what it
// records, its byte layout, and what a stream found after an interrupted
// save is judged to be. platform/journal.cpp does the file work.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/byte_source.h"
#include "core/fingerprint.h"

namespace quorvent::core {

// Passes bytes that come in pieces of any size on to put(run) in runs that
// begin and end on block boundaries (the very last run excepted), so that a
// save stopped between two writes leaves each block old or new, never half
// of each. Long pieces go on uncopied; only the bytes that straddle a block
// boundary between two pieces are gathered.
class BlockRuns {
public:
    // put(std::string_view run) returns false to stop; so do these then.
    template <class Put>
    bool add(std::string_view piece, Put&& put) {
        if (used_ > 0) {
            const std::size_t take = std::min(piece.size(), kFingerprintBlock - used_);
            piece.copy(carry_ + used_, take);
            used_ += take;
            piece.remove_prefix(take);
            if (used_ < kFingerprintBlock) return true;
            used_ = 0;
            if (!put(std::string_view(carry_, kFingerprintBlock))) return false;
        }
        const std::size_t whole = piece.size() - piece.size() % kFingerprintBlock;
        if (whole > 0 && !put(piece.substr(0, whole))) return false;
        used_ = piece.copy(carry_, kFingerprintBlock, whole);
        return true;
    }
    template <class Put>
    bool finish(Put&& put) {
        const std::size_t left = used_;
        used_ = 0;
        return left == 0 || put(std::string_view(carry_, left));
    }

private:
    char carry_[kFingerprintBlock];
    std::size_t used_ = 0;
};

// One pass over the source, from its first byte, through BlockRuns: false
// once put has said stop.
template <class Put>
bool PutInBlockRuns(ByteSource& bytes, Put&& put) {
    BlockRuns runs;
    bytes.rewind();
    for (;;) {
        const std::string_view piece = bytes.next();
        if (piece.empty()) return runs.finish(put);
        if (!runs.add(piece, put)) return false;
    }
}

// What a journal's file name ends in; one still being written, which
// counts for nothing yet, ends in kPartSuffix instead.
inline constexpr const char* kJournalSuffix = ".journal";
inline constexpr const char* kPartSuffix = ".part";

bool EndsWith(std::string_view text, std::string_view end);

struct JournalHeader {
    std::string file;          // the file's absolute path when it was saved
    std::string stream;        // the stream name, empty for the main stream
    std::uint64_t device = 0;  // the volume and the file's number on it (platform::FileIdentity)
    std::uint64_t fileIndex = 0;
    bool lastingVolume = false;  // device names the volume whatever it is mounted as
    std::uint64_t oldLength = 0;
    std::uint64_t oldChecksum = 0;  // the old bytes' Fingerprint hash
    std::uint64_t newLength = 0;
    std::vector<std::uint64_t> newBlocks;  // FingerprintBlocks of the new bytes

    friend bool operator==(const JournalHeader&, const JournalHeader&) = default;
};

// A journal file is the encoded header followed by the old bytes. The header
// begins with a fixed prefix that gives its own size, and ends with a
// checksum of itself.
inline constexpr std::size_t kJournalPrefixSize = 16;
// No header is larger: the checksums of 4 KiB blocks of nearly 8 GiB of new bytes
// and two paths. A reader takes no more than this before it has checked a
// single byte, and a save that would need more is refused.
inline constexpr std::size_t kMaxJournalHeaderSize = std::size_t{16} << 20;

std::string EncodeJournalHeader(const JournalHeader& header);

// The whole header's size from its first kJournalPrefixSize bytes, or
// nothing when they are not the start of a journal.
std::optional<std::size_t> JournalHeaderSize(std::string_view prefix);

// The header from exactly JournalHeaderSize bytes, or nothing when they are
// damaged or incomplete.
std::optional<JournalHeader> DecodeJournalHeader(std::string_view bytes);

enum class StreamState {
    Untouched,  // the old bytes: the save never began to overwrite
    Complete,   // the new bytes whole: only the commit was missing
    Torn,       // old and new blocks mixed: the save's own doing, to roll back
    Foreign,    // anything else: another program wrote it since
};

StreamState ClassifyStream(const JournalHeader& header, std::string_view oldBytes, std::string_view current);

}  // namespace quorvent::core
