// A word-at-a-time multiply-and-fold hash: fast enough to run over every
// stream as it opens, without keeping its bytes.
#include "core/fingerprint.h"

#include <algorithm>
#include <cstring>

namespace quorvent::core {

namespace {

constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

// The finaliser of MurmurHash3: every input bit reaches every output bit.
std::uint64_t Mix(std::uint64_t h) {
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    return h;
}

std::uint64_t AddWord(std::uint64_t h, const unsigned char* bytes) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes, 8);
    h = (h ^ Mix(word)) * kMultiplier;
    return h ^ (h >> 29);
}

}  // namespace

// The length goes in last, so the bytes can be taken as they come, before
// anyone knows how many there will be.
void FingerprintBuilder::add(std::string_view bytes) {
    if (bytes.empty()) return;
    size_ += bytes.size();
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = p + bytes.size();
    if (tailSize_ > 0) {
        const std::size_t take = std::min<std::size_t>(8 - tailSize_, static_cast<std::size_t>(end - p));
        std::memcpy(tail_ + tailSize_, p, take);
        tailSize_ += take;
        p += take;
        if (tailSize_ < 8) return;
        hash_ = AddWord(hash_, tail_);
        tailSize_ = 0;
    }
    for (; end - p >= 8; p += 8) hash_ = AddWord(hash_, p);
    tailSize_ = static_cast<std::size_t>(end - p);
    std::memcpy(tail_, p, tailSize_);
}

Fingerprint FingerprintBuilder::result() const {
    std::uint64_t tail = 0;
    for (std::size_t i = 0; i < tailSize_; ++i) tail |= std::uint64_t{tail_[i]} << (8 * i);
    std::uint64_t h = (hash_ ^ Mix(tail + 1)) * kMultiplier;
    h = (h ^ Mix(size_ ^ kMultiplier)) * kMultiplier;
    return Fingerprint{size_, Mix(h)};
}

Fingerprint FingerprintOf(std::string_view bytes) {
    FingerprintBuilder builder;
    builder.add(bytes);
    return builder.result();
}

}  // namespace quorvent::core
