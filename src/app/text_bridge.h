// The one crossing between 8-bit text (paths, stream names and messages in
// the names' code page, stream bytes in the pages' one) and the Unicode
// text of Qt's widgets.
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

// The code page of paths, stream names and the system's messages: UTF-8
// where the platform's names are Unicode (Windows), else the pages' one.
const core::CodePage& NameCodePage();

// Names (paths, stream names, messages) to and from the widgets' text.
QString ToQString(std::string_view bytes);
std::string FromQString(const QString& text);

// The name's bytes only when they read back as the same text; empty when
// the names' code page cannot hold it, so no other name stands in for it.
std::optional<std::string> ExactName(const QString& text);

// How many bytes the text takes in the names' code page.
std::size_t ByteLength(const QString& text);

// A stream name as a tab shows it: "&" doubled so it is no mnemonic, and
// control characters (two reserved names start with code 5) drawn as their
// visible pictures instead of breaking the tab.
QString TabText(std::string_view caption);

}  // namespace quorvent::app
