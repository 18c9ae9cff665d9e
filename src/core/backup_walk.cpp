// Lists the named streams of a file from its backup-format byte sequence.
#include "core/backup_walk.h"

#include <algorithm>

namespace quorvent::core {

namespace {

constexpr std::uint32_t kHeaderSize = 20;

// The name buffer never shrinks below what the platform's own tools assume
// (261 UTF-16 units), and grows past it for the longest names NTFS allows:
// a bare name of 255 characters is a raw name of 262 units.
constexpr std::size_t kMinNameBuffer = 522;

// A header that claims a name of gigabytes is not a real one; reading it in
// pieces lets the buffer grow only as far as the reader really delivers
// bytes. Every real name fits in a single piece, so a real walk makes
// exactly one read per name.
constexpr std::uint32_t kNamePiece = 64 * 1024;

std::uint32_t decodeU32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

std::uint64_t decodeU64(const unsigned char* p) {
    return static_cast<std::uint64_t>(decodeU32(p)) | (static_cast<std::uint64_t>(decodeU32(p + 4)) << 32);
}

struct Header {
    std::uint32_t id = 0;
    std::uint32_t attributes = 0;
    std::uint64_t size = 0;
    std::uint32_t nameSize = 0;
};

Header DecodeHeader(const unsigned char* p) {
    Header h;
    h.id = decodeU32(p);
    h.attributes = decodeU32(p + 4);
    h.size = decodeU64(p + 8);
    h.nameSize = decodeU32(p + 16);
    return h;
}

// Reads exactly nameSize bytes into a zero-filled buffer that has room for
// them plus a terminating zero unit (an odd last byte pairs with a zero).
// False when a read fails or delivers a different count.
bool ReadName(BackupReader& reader, std::uint32_t nameSize, std::vector<unsigned char>& buffer) {
    buffer.assign(kMinNameBuffer, 0);
    std::size_t offset = 0;
    std::uint32_t remaining = nameSize;
    while (remaining > 0) {
        const std::uint32_t piece = std::min(remaining, kNamePiece);
        const std::size_t needed = offset + piece + 3;  // odd byte's partner + zero unit
        if (buffer.size() < needed) {
            buffer.resize(needed, 0);
        }
        std::uint32_t got = 0;
        if (!reader.read(buffer.data() + offset, piece, got) || got != piece) {
            return false;
        }
        offset += piece;
        remaining -= piece;
    }
    return true;
}

std::u16string decodeUtf16UpToZero(const std::vector<unsigned char>& buffer, std::uint32_t nameSize) {
    const std::size_t units = (static_cast<std::size_t>(nameSize) + 1) / 2;
    std::u16string out;
    out.reserve(units);
    for (std::size_t k = 0; k < units; ++k) {
        const auto unit = static_cast<char16_t>(buffer[2 * k] | (buffer[2 * k + 1] << 8));
        if (unit == 0) {
            break;
        }
        out.push_back(unit);
    }
    return out;
}

// ":bare:$DATA" -> ":bare". A raw name without a second colon has nothing
// before that colon to keep, so it becomes ":" alone.
std::string StreamNameFromRaw(const std::string& converted) {
    if (converted.empty()) {
        return converted;
    }
    const std::string_view rest = std::string_view(converted).substr(1);
    const std::size_t colon = rest.find(':');
    std::string name(1, ':');
    if (colon != std::string_view::npos) name.append(rest.substr(0, colon));
    return name;
}

}  // namespace

// A header read that delivers some bytes but fewer than 20 ends the walk like
// one that delivers none: there is no whole header to decode, and guessing
// at the rest could only invent a stream.
std::vector<StreamEntry> WalkBackupStreams(BackupReader& reader, const Utf16ToNarrow& toNarrow) {
    std::vector<StreamEntry> list;
    unsigned char raw[kHeaderSize];
    std::vector<unsigned char> nameBuffer;
    for (;;) {
        std::uint32_t got = 0;
        if (!reader.read(raw, kHeaderSize, got) || got != kHeaderSize) {
            break;
        }
        const Header header = DecodeHeader(raw);

        if (header.nameSize > 0) {
            if (!ReadName(reader, header.nameSize, nameBuffer)) {
                break;
            }
            const std::u16string name = decodeUtf16UpToZero(nameBuffer, header.nameSize);
            const std::string converted = toNarrow ? toNarrow(name) : std::string();
            list.push_back(StreamEntry{StreamNameFromRaw(converted), static_cast<std::uint32_t>(header.size)});
        }

        if (static_cast<std::int64_t>(header.size) > 0) {
            reader.skipRestOfStream();
        }
    }
    return list;
}

}  // namespace quorvent::core
