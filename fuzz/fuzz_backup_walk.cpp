// Fuzzes the backup-stream walk: arbitrary bytes served by a reader whose
// reads stop short or fail at points the input chooses.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/backup_walk.h"
#include "fuzz_check.h"

namespace {

using quorvent::core::BackupReader;
using quorvent::core::StreamEntry;
using quorvent::fuzz::ByteTaker;

constexpr std::size_t kHeaderSize = 20;

std::uint64_t LoadLe(std::string_view bytes, std::size_t at, int count) {
    std::uint64_t value = 0;
    for (int i = count - 1; i >= 0; --i) {
        value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
    }
    return value;
}

// Serves the image the way the platform's backup reading does, as far as
// the walk can tell: sequential reads, and a skip to the end of the current
// record (header, name, data as the header declares them). Every read
// first scribbles over the whole buffer it was handed, so a buffer smaller
// than the count asked for shows up under AddressSanitizer even when the
// image has run dry.
class FuzzReader : public BackupReader {
public:
    FuzzReader(std::string_view image, bool seekFails, std::size_t readCap, std::optional<std::size_t> failAt,
               std::vector<std::size_t> shortAt)
        : image_(image), seekFails_(seekFails), readCap_(readCap), failAt_(failAt), shortAt_(std::move(shortAt)) {
        std::size_t at = 0;
        while (at + kHeaderSize <= image_.size()) {
            const std::uint64_t size = LoadLe(image_, at + 8, 8);
            const std::uint64_t nameSize = LoadLe(image_, at + 16, 4);
            const std::uint64_t left = image_.size() - at - kHeaderSize;
            const std::uint64_t body = nameSize > left || size > left - nameSize ? left : nameSize + size;
            at += kHeaderSize + static_cast<std::size_t>(body);
            recordEnds_.push_back(at);
        }
        recordEnds_.push_back(image_.size());
    }

    bool read(void* buffer, std::uint32_t count, std::uint32_t& bytesRead) override {
        std::memset(buffer, 0xA5, count);
        bytesRead = 0;
        if (failAt_ && count > 0 && pos_ + count > *failAt_) {
            return false;
        }
        std::size_t n = std::min<std::size_t>(count, image_.size() - pos_);
        n = std::min(n, readCap_);
        for (std::size_t& cut : shortAt_) {
            if (cut > pos_ && cut < pos_ + n) {
                n = cut - pos_;
                cut = 0;  // each cut stops one read only
            }
        }
        std::memcpy(buffer, image_.data() + pos_, n);
        pos_ += n;
        delivered += n;
        bytesRead = static_cast<std::uint32_t>(n);
        if (n == count && count > 0) {
            ++fullReads;
        }
        return true;
    }

    void skipRestOfStream() override {
        if (seekFails_) {
            return;
        }
        for (std::size_t end : recordEnds_) {
            if (end >= pos_) {
                pos_ = end;
                return;
            }
        }
    }

    std::size_t delivered = 0;
    std::size_t fullReads = 0;

private:
    std::string_view image_;
    bool seekFails_;
    std::size_t readCap_;
    std::optional<std::size_t> failAt_;
    std::vector<std::size_t> shortAt_;
    std::vector<std::size_t> recordEnds_;
    std::size_t pos_ = 0;
};

void AppendUtf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (code >> 6)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (code >> 12)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (code >> 18)));
        out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
}

// Pairs surrogates, turns a lone one into '?', and fails (empty text) on
// U+FFFF when asked to, as a code page conversion may fail.
std::string ToUtf8(std::u16string_view name, bool failOnFfff) {
    std::string out;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const char16_t unit = name[i];
        FUZZ_CHECK(unit != 0);  // the walk hands over the name up to its first zero unit
        if (failOnFfff && unit == 0xFFFF) {
            return {};
        }
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
            AppendUtf8(out, 0x10000 + ((static_cast<std::uint32_t>(unit) - 0xD800) << 10) +
                                (static_cast<std::uint32_t>(name[i + 1]) - 0xDC00));
            ++i;
        } else if (unit >= 0xD800 && unit <= 0xDFFF) {
            out.push_back('?');
        } else {
            AppendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace

// Input: flags, read cap, failure position, up to three short-read
// positions, then the backup-format bytes.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteTaker take(data, size);
    const std::uint8_t flags = take.byte();
    const bool noConverter = (flags & 0x01) != 0;
    const bool seekFails = (flags & 0x02) != 0;
    const int cuts = (flags >> 2) & 0x03;
    const bool failOnFfff = (flags & 0x10) != 0;
    const std::uint8_t cap = take.byte();
    const std::size_t readCap = cap == 0 ? SIZE_MAX : std::size_t{cap} * 8;
    const std::uint16_t fail = take.u16();
    const std::optional<std::size_t> failAt = fail == 0xFFFF ? std::nullopt : std::optional<std::size_t>(fail);
    std::vector<std::size_t> shortAt;
    for (int i = 0; i < cuts; ++i) {
        shortAt.push_back(take.u16());
    }
    const std::string_view image = take.rest();

    FuzzReader reader(image, seekFails, readCap, failAt, shortAt);
    std::size_t conversions = 0;
    std::size_t nonEmptyConversions = 0;
    quorvent::core::Utf16ToNarrow toNarrow;
    if (!noConverter) {
        toNarrow = [&](std::u16string_view name) {
            ++conversions;
            std::string text = ToUtf8(name, failOnFfff);
            if (!text.empty()) ++nonEmptyConversions;
            return text;
        };
    }

    const std::vector<StreamEntry> list = quorvent::core::WalkBackupStreams(reader, toNarrow);

    // Each entry took a whole header and at least one whole name read.
    FUZZ_CHECK(list.size() * 2 <= reader.fullReads);
    FUZZ_CHECK(list.size() * (kHeaderSize + 1) <= reader.delivered);
    std::size_t nonEmptyNames = 0;
    for (const StreamEntry& entry : list) {
        if (entry.name.empty()) continue;
        ++nonEmptyNames;
        FUZZ_CHECK(entry.name[0] == ':');
        FUZZ_CHECK(entry.name.find(':', 1) == std::string::npos);
    }
    if (noConverter) {
        FUZZ_CHECK(nonEmptyNames == 0);
    } else {
        FUZZ_CHECK(conversions == list.size());
        FUZZ_CHECK(nonEmptyNames == nonEmptyConversions);
    }
    return 0;
}
