// A short summary of a stream's bytes, to tell later whether they are still the same.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvent::core {

// Length and a 64-bit hash. Not a cryptographic hash: it tells accidental
// changes (another program wrote the stream) from none, which is all it is
// asked; any change of length is caught for certain.
struct Fingerprint {
    std::uint64_t size = 0;
    std::uint64_t hash = 0;

    friend bool operator==(const Fingerprint&, const Fingerprint&) = default;
};

Fingerprint FingerprintOf(std::string_view bytes);

// The same fingerprint of bytes that come in pieces of any size.
class FingerprintBuilder {
public:
    void add(std::string_view bytes);
    Fingerprint result() const;

private:
    std::uint64_t hash_ = 0;
    std::uint64_t size_ = 0;
    unsigned char tail_[8] = {};  // the start of a word whose end is still to come
    std::size_t tailSize_ = 0;
};

}  // namespace quorvent::core
