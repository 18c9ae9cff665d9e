/*
 * Sorts a stream by its first bytes alone; an empty one is Text.
 */
#include "core/stream_kind.h"

namespace quorvent::core {

StreamKind KindOfStream(std::string_view firstBytes) {
    const std::string_view probe = firstBytes.substr(0, kKindProbeBytes);
    // Tested before the zero byte, since program headers usually hold zero bytes too.
    if (probe.starts_with("MZ") ||
        probe.starts_with("\x7f"
                          "ELF") ||
        probe.starts_with("#!"))
        return StreamKind::Code;
    if (probe.find('\0') != std::string_view::npos) return StreamKind::Data;
    return StreamKind::Text;
}

}  // namespace quorvent::core
