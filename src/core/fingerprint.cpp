// A word-at-a-time multiply-and-fold hash: fast enough to run over every
// stream as it opens, without keeping its bytes.
#include "core/fingerprint.h"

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

}  // namespace

Fingerprint FingerprintOf(std::string_view bytes) {
    std::uint64_t h = Mix(bytes.size() ^ kMultiplier);
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data() + i, 8);
        h = (h ^ Mix(word)) * kMultiplier;
        h ^= h >> 29;
    }
    std::uint64_t tail = 0;
    for (std::size_t shift = 0; i < bytes.size(); ++i, shift += 8) {
        tail |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << shift;
    }
    h = (h ^ Mix(tail + 1)) * kMultiplier;
    return Fingerprint{bytes.size(), Mix(h)};
}

}  // namespace quorvent::core
