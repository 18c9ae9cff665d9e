// The rollback journal's byte layout and judgement of a stream.
#include "core/journal.h"

#include <algorithm>
#include <cstring>

namespace quorvent::core {
namespace {

// The first layout had no word on whether the volume outlasts a remount;
// its journals are still read, as of a volume that does not.
constexpr char kMagic[8] = {'Q', 'V', 'R', 'B', 'J', 'N', 'L', '2'};
constexpr char kFirstMagic[8] = {'Q', 'V', 'R', 'B', 'J', 'N', 'L', '1'};

bool IsFirstLayout(std::string_view bytes) { return std::memcmp(bytes.data(), kFirstMagic, sizeof kFirstMagic) == 0; }

std::uint64_t Load64(const char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

void Put64(std::string& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

void PutText(std::string& out, const std::string& text) {
    Put64(out, text.size());
    out += text;
}

// Reads the header's fields in order; any read past the end marks it bad.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t u64() {
        // pos_ never passes the end, so the subtraction cannot wrap. bad_ stays set once raised,
        // which lets the decoder read several fields and check once.
        if (bytes_.size() - pos_ < 8) {
            bad_ = true;
            return 0;
        }
        const std::uint64_t v = Load64(bytes_.data() + pos_);
        pos_ += 8;
        return v;
    }
    std::string text() {
        const std::uint64_t size = u64();
        // The size is compared with what is left, not added to pos_, because a huge value could
        // overflow the sum.
        if (bad_ || bytes_.size() - pos_ < size) {
            bad_ = true;
            return {};
        }
        std::string v(bytes_.substr(pos_, static_cast<std::size_t>(size)));
        pos_ += static_cast<std::size_t>(size);
        return v;
    }
    bool bad() const { return bad_; }
    std::size_t pos() const { return pos_; }

private:
    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool bad_ = false;
};

// Rounds up, so a short last block counts: 0 bytes give 0 blocks, 4096 give 1 and 4097 give 2.
std::size_t BlockCount(std::uint64_t length) {
    return static_cast<std::size_t>((length + kFingerprintBlock - 1) / kFingerprintBlock);
}

}  // namespace

bool EndsWith(std::string_view text, std::string_view end) {
    return text.size() >= end.size() && text.substr(text.size() - end.size()) == end;
}

std::string EncodeJournalHeader(const JournalHeader& header) {
    std::string body;
    PutText(body, header.file);
    PutText(body, header.stream);
    Put64(body, header.device);
    Put64(body, header.fileIndex);
    Put64(body, header.lastingVolume ? 1 : 0);
    Put64(body, header.oldLength);
    Put64(body, header.oldChecksum);
    Put64(body, header.newLength);
    Put64(body, header.newBlocks.size());
    for (std::uint64_t block : header.newBlocks) Put64(body, block);

    std::string out(kMagic, sizeof kMagic);
    Put64(out, kJournalPrefixSize + body.size() + 8);
    out += body;
    Put64(out, Checksum64(out));
    return out;
}

std::optional<std::size_t> JournalHeaderSize(std::string_view prefix) {
    if (prefix.size() < kJournalPrefixSize ||
        (std::memcmp(prefix.data(), kMagic, sizeof kMagic) != 0 && !IsFirstLayout(prefix))) {
        return std::nullopt;
    }
    const std::uint64_t size = Load64(prefix.data() + 8);
    if (size < kJournalPrefixSize + 8 || size > kMaxJournalHeaderSize) return std::nullopt;
    return static_cast<std::size_t>(size);
}

std::optional<JournalHeader> DecodeJournalHeader(std::string_view bytes) {
    const std::optional<std::size_t> size = JournalHeaderSize(bytes);
    if (!size || *size != bytes.size()) return std::nullopt;
    const std::string_view signedPart = bytes.substr(0, bytes.size() - 8);
    if (Checksum64(signedPart) != Load64(bytes.data() + signedPart.size())) return std::nullopt;

    Cursor in(signedPart.substr(kJournalPrefixSize));
    JournalHeader header;
    header.file = in.text();
    header.stream = in.text();
    header.device = in.u64();
    header.fileIndex = in.u64();
    if (!IsFirstLayout(bytes)) {
        const std::uint64_t flags = in.u64();
        if (flags > 1) return std::nullopt;
        header.lastingVolume = flags == 1;
    }
    header.oldLength = in.u64();
    header.oldChecksum = in.u64();
    header.newLength = in.u64();
    const std::uint64_t count = in.u64();
    // Each checksum takes 8 bytes of what is left: a count past them is no
    // header of ours, and is not made room for.
    if (in.bad() || count != BlockCount(header.newLength) || count > (signedPart.size() - kJournalPrefixSize) / 8) {
        return std::nullopt;
    }
    header.newBlocks.reserve(static_cast<std::size_t>(count));
    for (std::uint64_t i = 0; i < count; ++i) header.newBlocks.push_back(in.u64());
    if (in.bad() || in.pos() != signedPart.size() - kJournalPrefixSize) return std::nullopt;
    return header;
}

StreamState ClassifyStream(const JournalHeader& header, std::string_view oldBytes, std::string_view current) {
    const std::size_t oldLength = oldBytes.size();
    const std::size_t newLength = static_cast<std::size_t>(header.newLength);
    // start must lie on a block boundary, since it selects the checksum to compare with.
    const auto isNewBlock = [&](std::size_t start, std::size_t end) {
        const std::size_t index = start / kFingerprintBlock;
        return index < header.newBlocks.size() &&
               Checksum64(current.substr(start, end - start)) == header.newBlocks[index];
    };
    const auto isOld = [&](std::size_t start, std::size_t end) {
        return end <= oldLength && current.substr(start, end - start) == oldBytes.substr(start, end - start);
    };

    // Tested before the old bytes, so a save that changed nothing counts as Complete, as does an
    // empty stream when the new text is empty.
    if (current.size() == newLength) {
        bool whole = true;
        for (std::size_t s = 0; s < newLength && whole; s += kFingerprintBlock) {
            whole = isNewBlock(s, std::min(s + kFingerprintBlock, newLength));
        }
        if (whole) return StreamState::Complete;
    }
    if (current == oldBytes) return StreamState::Untouched;

    // The save grows the stream by its writes and cuts it only after the
    // last one, so its length lies between the old and the new.
    if (current.size() < std::min(oldLength, newLength) || current.size() > std::max(oldLength, newLength)) {
        return StreamState::Foreign;
    }
    for (std::size_t s = 0; s < current.size(); s += kFingerprintBlock) {
        const std::size_t e = std::min(s + kFingerprintBlock, current.size());
        if (isOld(s, e)) continue;
        // The block of the new text, possibly shorter than the block when
        // the new text ends inside it, with old bytes after that end.
        const std::size_t m = std::min(s + kFingerprintBlock, newLength);
        // Past the new end only old bytes are acceptable, and a new block that current holds only
        // in part cannot be checked against its checksum.
        if (s >= newLength || m > e || !isNewBlock(s, m)) return StreamState::Foreign;
        // With 10000 old and 5000 new bytes, the second block may hold new bytes up to 5000, but
        // those from 5000 to 8192 must still be the old ones.
        if (m < e && !isOld(m, e)) return StreamState::Foreign;
    }
    return StreamState::Torn;
}

}  // namespace quorvent::core
