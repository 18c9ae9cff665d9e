// Bytes to be written, made a piece at a time: a long text goes to disk as
// it is converted, without a whole second copy of it in memory.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/fingerprint.h"

namespace quorvent::core {

// A writer may go over the bytes more than once (a save fingerprints them
// before it overwrites anything); every pass gives the same bytes, though
// not necessarily in the same pieces. A pass may run on another thread than
// the writer's, one pass at a time. A source may throw; a writer that has
// begun to change something undoes it first.
class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Starts a pass at the first byte.
    virtual void rewind() = 0;
    // The next piece of the pass, never empty before its end and empty
    // from then on. Valid until the next call.
    virtual std::string_view next() = 0;
    // How many bytes a pass gives, when that is known before it is made:
    // a save can then set its journal up while the bytes are fingerprinted.
    virtual std::optional<std::uint64_t> size() const { return std::nullopt; }

    // The fingerprint of everything a pass gives, when the writer took it
    // on its way (a file's writer does) and handed it over, so that whoever
    // needs it as well need not go over the bytes again.
    const std::optional<Fingerprint>& fingerprint() const { return fingerprint_; }
    void setFingerprint(const Fingerprint& fingerprint) { fingerprint_ = fingerprint; }

private:
    std::optional<Fingerprint> fingerprint_;
};

// Bytes already whole in memory: one piece.
class BytesInMemory final : public ByteSource {
public:
    explicit BytesInMemory(std::string_view bytes) : bytes_(bytes) {}

    void rewind() override { given_ = false; }
    std::string_view next() override {
        if (given_) return {};
        given_ = true;
        return bytes_;
    }
    std::optional<std::uint64_t> size() const override { return bytes_.size(); }

private:
    std::string_view bytes_;
    bool given_ = false;
};

// Bytes in memory in two pieces that follow each other, given as they lie:
// an editor's text on either side of the gap it keeps for insertions, which
// joining would move.
class BytesInPieces final : public ByteSource {
public:
    BytesInPieces(std::string_view first, std::string_view second) : pieces_{first, second} {}

    void rewind() override { next_ = 0; }
    std::string_view next() override {
        while (next_ < pieces_.size()) {
            const std::string_view piece = pieces_[next_++];
            if (!piece.empty()) return piece;
        }
        return {};
    }
    std::optional<std::uint64_t> size() const override { return pieces_[0].size() + pieces_[1].size(); }

private:
    std::array<std::string_view, 2> pieces_;
    std::size_t next_ = 0;
};

}  // namespace quorvent::core
