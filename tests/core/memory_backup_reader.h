// Hand-built backup-format bytes and a reader that serves them like the platform's backup reading.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "core/backup_walk.h"

namespace quorvent::core::testing {

// Stream ids as the platform numbers them.
inline constexpr std::uint32_t kBackupData = 1;
inline constexpr std::uint32_t kBackupEaData = 2;
inline constexpr std::uint32_t kBackupAlternateData = 4;
inline constexpr std::uint32_t kBackupSparseBlock = 9;

// One stream of the sequence: header, UTF-16 name, data.
struct StreamRecord {
    std::uint32_t id = kBackupAlternateData;
    std::u16string name;  // the raw name, e.g. u":notes:$DATA"; empty for none
    std::string data;
    // What the header claims, when it is to differ from the real lengths.
    std::optional<std::uint64_t> declaredSize;
    std::optional<std::uint32_t> declaredNameSize;
};

inline std::u16string RawName(const std::u16string& bare) { return u":" + bare + u":$DATA"; }

// The bytes of a sequence of records, and where each record's data ends.
struct BackupImage {
    std::vector<unsigned char> bytes;
    std::vector<std::size_t> recordEnds;

    // Drops everything from byte offset on, as a reader that runs dry there.
    BackupImage& cutAt(std::size_t offset) {
        bytes.resize(std::min(offset, bytes.size()));
        return *this;
    }
};

inline void PutLe(std::vector<unsigned char>& out, std::uint64_t value, int byteCount) {
    for (int i = 0; i < byteCount; ++i) {
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
    }
}

inline BackupImage BuildImage(const std::vector<StreamRecord>& records) {
    BackupImage image;
    for (const StreamRecord& r : records) {
        PutLe(image.bytes, r.id, 4);
        PutLe(image.bytes, 0, 4);  // attributes
        PutLe(image.bytes, r.declaredSize.value_or(r.data.size()), 8);
        PutLe(image.bytes, r.declaredNameSize.value_or(static_cast<std::uint32_t>(r.name.size() * 2)), 4);
        for (char16_t unit : r.name) {
            PutLe(image.bytes, unit, 2);
        }
        image.bytes.insert(image.bytes.end(), r.data.begin(), r.data.end());
        image.recordEnds.push_back(image.bytes.size());
    }
    return image;
}

// Sequential reads; a skip moves to the end of the current record's data,
// never past it into the next header. A read short of the end of the bytes
// delivers what is there. Can be told to fail every read that reaches a
// given byte, or to stop one read short at a given byte and go on after it.
class MemoryBackupReader : public BackupReader {
public:
    explicit MemoryBackupReader(BackupImage image) : image_(std::move(image)) {}

    void failReadsReaching(std::size_t offset) { failAt_ = offset; }
    void shortReadAt(std::size_t offset) { shortAt_ = offset; }

    bool read(void* buffer, std::uint32_t count, std::uint32_t& bytesRead) override {
        readSizes.push_back(count);
        bytesRead = 0;
        if (failAt_ && count > 0 && pos_ + count > *failAt_) {
            return false;
        }
        std::size_t available = image_.bytes.size() - pos_;
        if (shortAt_ && pos_ < *shortAt_ && pos_ + count > *shortAt_) {
            available = *shortAt_ - pos_;
            shortAt_.reset();
        }
        const std::size_t n = std::min<std::size_t>(count, available);
        if (n > 0) {
            std::memcpy(buffer, image_.bytes.data() + pos_, n);
        }
        pos_ += n;
        bytesRead = static_cast<std::uint32_t>(n);
        return true;
    }

    void skipRestOfStream() override {
        ++skips;
        for (std::size_t end : image_.recordEnds) {
            if (end >= pos_) {
                pos_ = std::min(end, image_.bytes.size());
                return;
            }
        }
    }

    std::vector<std::uint32_t> readSizes;
    int skips = 0;

private:
    BackupImage image_;
    std::size_t pos_ = 0;
    std::optional<std::size_t> failAt_;
    std::optional<std::size_t> shortAt_;
};

}  // namespace quorvent::core::testing
