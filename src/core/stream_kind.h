// What a stream holds, judged from its first bytes: text, data (bytes that
// are no text) or code (a program the system or a shell would run), for the
// list of a file's streams. Malware hides programs in streams; a user who
// looks through a file's streams wants those told apart.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvent::core {

enum class StreamKind { Text, Data, Code };

// How many first bytes the judgement looks at.
inline constexpr std::size_t kKindProbeBytes = 4096;

// Code: a Windows or ELF program, or a script that names its interpreter
// ("#!"). Data: a zero byte among the first bytes. Text: anything else.
StreamKind KindOfStream(std::string_view firstBytes);

}  // namespace quorvent::core
