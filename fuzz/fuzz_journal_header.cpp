// Fuzzes the reader of a journal's header, which an open reads back from
// the state folder after a crash: its size from the first bytes, then the
// header itself.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/fingerprint.h"
#include "core/journal.h"
#include "fuzz_check.h"

using namespace quorvent::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::optional<std::size_t> headerSize = JournalHeaderSize(bytes.substr(0, kJournalPrefixSize));
    if (!headerSize) {
        FUZZ_CHECK(!DecodeJournalHeader(bytes).has_value());
        return 0;
    }
    // What a reader would make room for before it has checked anything.
    FUZZ_CHECK(*headerSize >= kJournalPrefixSize + 8 && *headerSize <= kMaxJournalHeaderSize);
    if (*headerSize > size) return 0;
    const std::optional<JournalHeader> header = DecodeJournalHeader(bytes.substr(0, *headerSize));
    if (!header) return 0;
    FUZZ_CHECK(header->newBlocks.size() == (header->newLength + kFingerprintBlock - 1) / kFingerprintBlock);
    // Encoded again it reads back the same, and in the current layout is
    // the very bytes read.
    const std::string again = EncodeJournalHeader(*header);
    FUZZ_CHECK(JournalHeaderSize(again) == again.size());
    FUZZ_CHECK(DecodeJournalHeader(again) == header);
    if (bytes[7] == '2') FUZZ_CHECK(again == bytes.substr(0, *headerSize));
    return 0;
}
