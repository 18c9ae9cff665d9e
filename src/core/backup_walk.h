// The walk over a file presented in the backup stream format: 20-byte
// headers (id, attributes, 64-bit size, name size), each followed by the
// UTF-16 name and then the stream's data.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/names.h"

namespace quorvent::core {

// The backup reading interface the walk needs: sequential reads and a skip
// to the end of the current stream's data.
class BackupReader {
public:
    virtual ~BackupReader() = default;
    // Reads up to count bytes into buffer. False when the read fails.
    virtual bool read(void* buffer, std::uint32_t count, std::uint32_t& bytesRead) = 0;
    // Skips what is left of the current stream's data; its outcome is not used.
    virtual void skipRestOfStream() = 0;
};

// Converts a UTF-16 name, up to its first zero unit, to 8-bit text; empty
// when the conversion fails.
using Utf16ToNarrow = std::function<std::string(std::u16string_view)>;

// Lists every stream whose header carries a name, as ":bare" (the raw name
// cut before its second colon), with the low 32 bits of its size. A failed
// or short read ends the walk; what was listed before it stays.
std::vector<StreamEntry> WalkBackupStreams(BackupReader& reader, const Utf16ToNarrow& toNarrow);

}  // namespace quorvent::core
