// Fuzzes the judgement of a stream found after an interrupted save: the old
// bytes the journal kept, the new bytes it describes, and the stream as the
// input makes it, block by block from either, cut anywhere, or changed.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/fingerprint.h"
#include "core/journal.h"
#include "fuzz_check.h"

using namespace quorvent::core;
using quorvent::fuzz::ByteTaker;

// Input: old length and new length (in bytes of the rest, a block being
// kFingerprintBlock / 64 long so that short inputs reach several blocks),
// a choice per block, a cut, then the bytes. Blocks are scaled up by
// repeating each input byte 64 times.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteTaker in(data, size);
    const std::size_t oldUnits = in.byte();
    const std::size_t newUnits = in.byte();
    const std::uint16_t choices = in.u16();
    const std::uint8_t how = in.byte();
    const std::uint16_t cut = in.u16();
    const std::uint16_t changeAt = in.u16();
    const std::string_view rest = in.rest();
    const auto scaled = [](std::string_view units) {
        std::string out;
        for (char c : units) out.append(64, c);
        return out;
    };
    const std::string_view oldUnitsText = rest.substr(0, std::min(oldUnits, rest.size()));
    const std::string_view newUnitsText =
        rest.substr(oldUnitsText.size(), std::min(newUnits, rest.size() - oldUnitsText.size()));
    const std::string oldBytes = scaled(oldUnitsText);
    const std::string newBytes = scaled(newUnitsText);

    JournalHeader header;
    header.newLength = newBytes.size();
    header.newBlocks = FingerprintBlocks(newBytes);
    header.oldLength = oldBytes.size();
    header.oldChecksum = FingerprintOf(oldBytes).hash;

    // The stream as the save left it at some point: each block new or old
    // as the save writes them in order, then maybe cut to the new length.
    const std::size_t longest = std::max(oldBytes.size(), newBytes.size());
    std::string current = oldBytes;
    const std::size_t writtenBlocks = (cut % (longest / kFingerprintBlock + 2));
    for (std::size_t b = 0; b < writtenBlocks; ++b) {
        const std::size_t at = b * kFingerprintBlock;
        if (at >= newBytes.size()) break;
        const std::size_t n = std::min(kFingerprintBlock, newBytes.size() - at);
        if (current.size() < at + n) current.resize(at + n);
        current.replace(at, n, newBytes, at, n);
    }
    const bool allWritten = writtenBlocks * kFingerprintBlock >= newBytes.size();
    if ((how & 1) && allWritten) current.resize(newBytes.size());

    const StreamState byTheSave = ClassifyStream(header, oldBytes, current);
    // What the save itself leaves is never taken for another program's.
    FUZZ_CHECK(byTheSave != StreamState::Foreign);
    if (current == newBytes) FUZZ_CHECK(byTheSave == StreamState::Complete);
    if (current == oldBytes && current != newBytes) FUZZ_CHECK(byTheSave == StreamState::Untouched);

    // Another program's change: a byte no version had, or bytes added past both.
    if (how & 2) {
        if (current.empty()) return 0;
        const std::size_t at = changeAt % current.size();
        current[at] = static_cast<char>(current[at] ^ static_cast<char>(1 + (choices & 0x7F)));
    } else {
        current.append(1 + (choices & 0xFF), 'x');
    }
    const StreamState changed = ClassifyStream(header, oldBytes, current);
    if (current.size() > longest) FUZZ_CHECK(changed == StreamState::Foreign);
    // A change that happens to give the old or the new bytes is theirs.
    if (changed == StreamState::Complete) FUZZ_CHECK(FingerprintBlocks(current) == header.newBlocks);
    if (changed == StreamState::Untouched) FUZZ_CHECK(current == oldBytes);
    return 0;
}
