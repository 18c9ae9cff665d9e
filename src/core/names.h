// Stream names: equality, the reserved names, the forbidden characters and
// the multibyte-aware searches over 8-bit text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/codepage.h"

namespace quorvent::core {

// A listed named stream: its stream name (leading colon) and the low 32 bits
// of its size in bytes.
struct StreamEntry {
    std::string name;
    std::uint32_t size = 0;

    friend bool operator==(const StreamEntry&, const StreamEntry&) = default;
};

// The four stream names that are shown read-only and can be neither added
// nor deleted. Two of them start with the control character 5.
const std::array<std::string, 4>& ReservedStreamNames();

// A-Z onto a-z; every other byte as it is.
unsigned char FoldAsciiLetter(unsigned char byte);

// Same byte length, and equal byte by byte after folding A-Z onto a-z. The
// folding knows nothing of multibyte characters on purpose: trail bytes in
// the ASCII letter range fold too.
bool NamesEqual(std::string_view a, std::string_view b);

bool IsReservedStreamName(std::string_view streamName);

// Whether a colon after the first is part of the name. In a Windows path it
// starts the stream's type instead ("file::$DATA" is the file's own content,
// "file:a:$DATA" the stream ":a"), so such a name would reach another stream
// or the file itself; in an attribute name or an ntfs-3g stream path it is a
// byte like any other.
enum class SecondColon { PartOfName, Refused };

// The names a backend reads, writes, deletes and tests for: a colon, then at
// least one byte, none of them a zero byte (the path or attribute name would
// end there, at another stream), nor a colon where the backend refuses it.
bool IsNamedStreamName(std::string_view streamName, SecondColon secondColon);

// Finds needle in text, never matching at a position that is the trail byte
// of a double-byte character of the code page. npos when absent.
std::size_t FindMultibyte(std::string_view text, std::string_view needle, const CodePage& cp);

// True when the byte at index is the trail byte of a double-byte character.
bool IsTrailByte(std::string_view text, std::size_t index, const CodePage& cp);

// False when the bare name holds any of : / \ * ? < > | " (outside trail bytes).
bool IsValidBareName(std::string_view bareName, const CodePage& cp);

// The text after the last of the delimiter bytes (multibyte-aware).
std::string FileNamePart(std::string_view path, std::string_view delimiters, const CodePage& cp);

}  // namespace quorvent::core
