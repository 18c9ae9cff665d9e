// A short summary of a stream's bytes, to tell later whether they are still
// the same: one hash, taken block by block, for the page that remembers what
// it opened and for the rollback journal that must tell old blocks from new.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvent::core {

// A fast 64-bit checksum for recognising bytes again, not for security.
std::uint64_t Checksum64(std::string_view bytes);

// Bytes are summed block by block: a save interrupted by a crash leaves
// whole pages of the new text over the old, in any order after a power cut,
// so the journal must judge every block as either old or new.
inline constexpr std::size_t kFingerprintBlock = 4096;

// Length and hash. Not a cryptographic hash: it tells accidental changes
// (another program wrote the stream) from none, which is all it is asked;
// any change of length is caught for certain.
struct Fingerprint {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;

    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

// The fingerprint of bytes that come in pieces of any size, and the
// checksum of each of their blocks.
class FingerprintBuilder {
public:
    void add(std::string_view bytes);
    // What another builder was given, as if added here (bytes summed apart
    // from those before them); those given here so far must end on a block
    // boundary.
    void append(const FingerprintBuilder& later);
    // Every block's checksum, the last (shorter) block's included.
    std::vector<std::uint64_t> blocks() const;
    // The length and one hash of everything added: the checksum of the
    // blocks' checksums.
    Fingerprint result() const;
    std::uint64_t size() const { return size_; }

private:
    std::vector<std::uint64_t> blocks_;
    std::string pending_;  // the start of a block whose end is still to come
    std::uint64_t size_ = 0;
};

Fingerprint FingerprintOf(std::string_view bytes);
std::vector<std::uint64_t> FingerprintBlocks(std::string_view bytes);

}  // namespace quorvent::core
