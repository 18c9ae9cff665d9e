// The cases every backend of the saving protocol is run through: the shapes
// of a save, the faults that strike part-way, and new bytes that come in
// pieces. The real volumes (journal_test.cpp) and the volume in memory
// (journal_memory_test.cpp) read the same rows.
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/byte_source.h"
#include "core/fingerprint.h"

namespace quorvent::journalcases {

constexpr std::size_t B = core::kFingerprintBlock;

inline std::string Pattern(std::size_t size, char base) {
    std::string s(size, '\0');
    for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>(base + static_cast<char>(i % 23));
    return s;
}

// The old and new lengths of a save, and the size of the pieces its new
// bytes come in (0: whole).
struct Shape {
    std::size_t oldSize, newSize;
    std::size_t piece = 0;
};

inline constexpr Shape kGrowing{3 * B + 100, 5 * B + 7};
inline constexpr Shape kShrinking{4 * B + 1, 2 * B + 3};
inline constexpr Shape kGrowingInPieces{3 * B + 100, 5 * B + 7, 1000};
inline constexpr Shape kShrinkingInPieces{4 * B + 1, 3 * B + 5, 3 * B / 2};

// The bytes in pieces of a given size, as a text converted on the way comes:
// most pieces end inside a block. Can be made to throw in the middle of a
// pass, or to give other bytes from a pass on.
class InPieces final : public core::ByteSource {
public:
    InPieces(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece == 0 ? bytes.size() : piece) {
        if (piece == 0) told = bytes.size();
    }

    void rewind() override {
        at_ = 0;
        ++pass_;
    }
    std::string_view next() override {
        if (at_ >= bytes_.size()) return {};
        if (pass_ == throwInPass && at_ + piece_ > throwAt) throw std::runtime_error("the source gave up");
        std::string_view piece = bytes_.substr(at_, piece_);
        at_ += piece.size();
        if (pass_ >= changeFromPass) {
            changed_.assign(piece);
            changed_[0] = static_cast<char>(changed_[0] ^ 1);
            piece = changed_;
        }
        return piece;
    }

    std::optional<std::uint64_t> size() const override { return told; }

    int throwInPass = 0;      // passes count from 1
    std::size_t throwAt = 0;  // instead of the piece that holds this byte
    int changeFromPass = 1000;
    // The size it gives before a pass: bytes that come whole know it, as a
    // page's do; pieces made as they go do not. Or a wrong one.
    std::optional<std::uint64_t> told;

private:
    std::string_view bytes_;
    std::size_t piece_;
    std::size_t at_ = 0;
    int pass_ = 0;
    std::string changed_;
};

// A step of the overwrite that the disk fails once, on the stream only
// (the journal's own calls go through), and what the user hears of it.
enum class Step { Write, Cut, Sync, Reserve };

struct PartWayFault {
    const char* what;
    Step step;
    std::uint64_t from;  // writes: the offset from which they fail
    int code;            // 0: a write that takes nothing
    const char* call;
    bool shorter = false;  // a shorter text, which the save must cut to length
};

inline constexpr PartWayFault kPartWayFaults[] = {
    {"no space at the first byte", Step::Write, 0, ENOSPC, "write"},
    {"no space after one block", Step::Write, B, ENOSPC, "write"},
    {"no space past the old end", Step::Write, 5 * B, ENOSPC, "write"},
    {"I/O error after three blocks", Step::Write, 3 * B + 17, EIO, "write"},
    {"a write that takes nothing", Step::Write, 2 * B, 0, "write"},
    {"the cut fails", Step::Cut, 0, EIO, "ftruncate", true},
    {"the sync fails", Step::Sync, 0, EIO, "fsync"},
    {"no space to reserve", Step::Reserve, 0, ENOSPC, "fallocate"},
};

// The stream before the save, and the texts the save writes.
inline const std::string kPartWayOld = Pattern(5 * B + 300, 'o');
inline const std::string kPartWayLonger = Pattern(8 * B + 5, 'N');
inline const std::string kPartWayShorter = Pattern(2 * B + 5, 'N');

}  // namespace quorvent::journalcases
