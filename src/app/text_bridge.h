// The one crossing between 8-bit text in the system code page (paths,
// stream names, stream bytes) and the Unicode text of Qt's widgets.
#pragma once

#include <QString>
#include <optional>
#include <string>
#include <string_view>

#include "core/byte_source.h"
#include "core/codepage.h"
#include "core/fingerprint.h"
#include "core/text.h"

namespace quorvent::app {

// The code page of all 8-bit text in the program; the system's unless a
// test has set another.
const core::CodePage& CodePage();
void SetCodePage(const core::CodePage& cp);

QString ToQString(std::string_view bytes);
std::string FromQString(const QString& text);

// How many bytes the text takes in the code page.
std::size_t ByteLength(const QString& text);

// A stream name as a tab shows it: "&" doubled so it is no mnemonic, and
// control characters (two reserved names start with code 5) drawn as their
// visible pictures instead of breaking the tab.
QString TabText(std::string_view caption);

}  // namespace quorvent::app
