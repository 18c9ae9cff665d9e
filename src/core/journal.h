// The rollback journal of a save that overwrites a stream in place: what it
// records, its byte layout, and what a stream found after an interrupted
// save is judged to be. The platform backends do the file work.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvent::core {

// A fast 64-bit checksum for recognising bytes again, not for security.
std::uint64_t Checksum64(std::string_view bytes);

// Stream contents are recognised block by block: a save interrupted by a
// crash leaves whole pages of the new text over the old, in any order after
// a power cut, so every block must be either old or new.
inline constexpr std::size_t kJournalBlock = 4096;

// Fingerprints of every kJournalBlock-sized piece of a longer run of bytes,
// fed in pieces whose sizes are multiples of kJournalBlock (the last one
// excepted).
class BlockFingerprints {
public:
    void add(std::string_view bytes);
    const std::vector<std::uint64_t>& blocks() const { return blocks_; }
    // One checksum of everything added.
    std::uint64_t total() const;

private:
    std::vector<std::uint64_t> blocks_;
};

std::vector<std::uint64_t> FingerprintBlocks(std::string_view bytes);

struct JournalHeader {
    std::string file;          // the file's absolute path when it was saved
    std::string stream;        // the stream name, empty for the main stream
    std::uint64_t device = 0;  // device and inode; volume serial and file index
    std::uint64_t fileIndex = 0;
    std::uint64_t oldLength = 0;
    std::uint64_t oldChecksum = 0;  // BlockFingerprints::total() of the old bytes
    std::uint64_t newLength = 0;
    std::vector<std::uint64_t> newBlocks;  // FingerprintBlocks of the new bytes

    friend bool operator==(const JournalHeader&, const JournalHeader&) = default;
};

// A journal file is the encoded header followed by the old bytes. The header
// begins with a fixed prefix that gives its own size, and ends with a
// checksum of itself.
inline constexpr std::size_t kJournalPrefixSize = 16;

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
