// The checksum behind every fingerprint, after the shape of xxHash64: four
// lanes of multiply-rotate over 32-byte stripes, fast enough to run over
// every stream as it opens and over every block a save writes.
#include "core/fingerprint.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

namespace quorvent::core {
namespace {

// Hashes bytes to 64 bits, and sums a stream as a list of such hashes, one per block.
// FingerprintBuilder cuts pieces of any size into blocks: add hashes each block once it is full
// and keeps the rest in pending_, which blocks and result hash as a shorter last block without
// changing the builder, so adding may go on afterwards. The edit log and the journal store these
// values, so changing a constant, a rotation or the block size makes existing ones fail their
// checks.
constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;

// bits must lie between 1 and 63, as a shift by 64 is undefined.
std::uint64_t Rotate(std::uint64_t v, int bits) { return (v << bits) | (v >> (64 - bits)); }

// Little-endian on every machine, so a journal means the same everywhere.
// Where the machine is little-endian that is one load, which the checksum
// spends most of its time in: a loop of byte loads ran at half the speed.
std::uint64_t Load64(const char* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint64_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        const auto* u = reinterpret_cast<const unsigned char*>(p);
        return std::uint64_t{u[0]} | std::uint64_t{u[1]} << 8 | std::uint64_t{u[2]} << 16 | std::uint64_t{u[3]} << 24 |
               std::uint64_t{u[4]} << 32 | std::uint64_t{u[5]} << 40 | std::uint64_t{u[6]} << 48 |
               std::uint64_t{u[7]} << 56;
    }
}

std::uint64_t Mix(std::uint64_t lane, std::uint64_t word) { return Rotate(lane + word * kPrime2, 31) * kPrime1; }

std::uint64_t Avalanche(std::uint64_t h) {
    h ^= h >> 33;
    h *= kPrime2;
    h ^= h >> 29;
    h *= kPrime3;
    h ^= h >> 32;
    return h;
}

}  // namespace

std::uint64_t Checksum64(std::string_view bytes) {
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    std::uint64_t h;
    if (bytes.size() >= 32) {
        // Unsigned arithmetic wraps modulo 2^64, so these starting values are well defined.
        std::uint64_t a = kPrime1 + kPrime2, b = kPrime2, c = 0, d = 0 - kPrime1;
        for (; end - p >= 32; p += 32) {
            a = Mix(a, Load64(p));
            b = Mix(b, Load64(p + 8));
            c = Mix(c, Load64(p + 16));
            d = Mix(d, Load64(p + 24));
        }
        h = Rotate(a, 1) + Rotate(b, 7) + Rotate(c, 12) + Rotate(d, 18);
        for (std::uint64_t lane : {a, b, c, d}) h = (h ^ Mix(0, lane)) * kPrime1 + kPrime4;
    } else {
        h = kPrime3;
    }
    // The length goes in before the bytes the stripes left over, at most 31 of them. 45 bytes are
    // one stripe, one 8-byte word and 5 single bytes.
    h += bytes.size();
    for (; end - p >= 8; p += 8) h = Rotate(h ^ Mix(0, Load64(p)), 27) * kPrime1 + kPrime4;
    for (; p < end; ++p) h = Rotate(h ^ (static_cast<unsigned char>(*p) * kPrime3), 11) * kPrime1;
    return Avalanche(h);
}

void FingerprintBuilder::add(std::string_view bytes) {
    size_ += bytes.size();
    if (!pending_.empty()) {
        // Blocks count from the start of the stream, not of the piece, so a block already begun is
        // filled first. With 4000 bytes pending and 200 given, 96 complete it and 104 go on to
        // pending_.
        const std::size_t take = std::min(bytes.size(), kFingerprintBlock - pending_.size());
        pending_.append(bytes.substr(0, take));
        bytes.remove_prefix(take);
        if (pending_.size() < kFingerprintBlock) return;
        blocks_.push_back(Checksum64(pending_));
        pending_.clear();
    }
    for (; bytes.size() >= kFingerprintBlock; bytes.remove_prefix(kFingerprintBlock)) {
        blocks_.push_back(Checksum64(bytes.substr(0, kFingerprintBlock)));
    }
    // Less than a block is left, so between calls an empty pending_ means a block boundary.
    pending_.assign(bytes);
}

void FingerprintBuilder::append(const FingerprintBuilder& later) {
    // After a partial block, the later builder's blocks would lie at other offsets than in the
    // joined stream, and their checksums would not be its own.
    if (!pending_.empty()) throw std::logic_error("FingerprintBuilder::append: not on a block boundary");
    blocks_.insert(blocks_.end(), later.blocks_.begin(), later.blocks_.end());
    pending_ = later.pending_;
    size_ += later.size_;
}

std::vector<std::uint64_t> FingerprintBuilder::blocks() const {
    std::vector<std::uint64_t> all = blocks_;
    if (!pending_.empty()) all.push_back(Checksum64(pending_));
    return all;
}

Fingerprint FingerprintBuilder::result() const {
    const std::vector<std::uint64_t> all = blocks();
    std::string packed;
    packed.reserve(all.size() * 8);
    for (std::uint64_t block : all) {
        // Packed low byte first, so the hash is the same on any machine. 10000 bytes make blocks
        // of 4096, 4096 and 1808, thus 24 packed bytes; an empty stream has no blocks and gets the
        // checksum of an empty string.
        for (int i = 0; i < 8; ++i) packed.push_back(static_cast<char>((block >> (8 * i)) & 0xFF));
    }
    return Fingerprint{size_, Checksum64(packed)};
}

Fingerprint FingerprintOf(std::string_view bytes) {
    FingerprintBuilder builder;
    builder.add(bytes);
    return builder.result();
}

std::vector<std::uint64_t> FingerprintBlocks(std::string_view bytes) {
    FingerprintBuilder builder;
    builder.add(bytes);
    return builder.blocks();
}

}  // namespace quorvent::core
