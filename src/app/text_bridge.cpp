// Conversions between code-page bytes and QString.
#include "app/text_bridge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>

#include "platform/streams.h"

namespace quorvent::app {

namespace {
// Empty until SetCodePage fills it; as a function-local static it is made on first use, whatever
// the order of static initialisation.
std::optional<core::CodePage>& Override() {
    static std::optional<core::CodePage> cp;
    return cp;
}
}  // namespace

const core::CodePage& CodePage() {
    // Looked at on every call, ahead of the cached system page, so a page set late still takes
    // effect; the system is asked once at most.
    if (Override()) return *Override();
    static const core::CodePage system = platform::SystemCodePage();
    return system;
}

void SetCodePage(const core::CodePage& cp) { Override() = cp; }

const core::CodePage& NameCodePage() {
    static const core::CodePage utf8(core::CodePage::kUtf8);
    // With Unicode names a page given to SetCodePage changes nothing here, only what CodePage
    // answers.
    return platform::NamesAreUnicode() ? utf8 : CodePage();
}

QString ToQString(std::string_view bytes) {
    const core::CodePage& cp = NameCodePage();
    if (cp.id() == core::CodePage::kUtf8) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    // Other pages take two steps, code page to UTF-8 to QString; FromQString runs the same two
    // backwards.
    const std::string utf8 = platform::CodePageToUtf8(bytes, cp);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::string_view view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    const core::CodePage& cp = NameCodePage();
    if (cp.id() == core::CodePage::kUtf8) return std::string(view);
    return platform::Utf8ToCodePage(view, cp);
}

std::optional<std::string> ExactName(const QString& text) {
    std::string bytes = FromQString(text);
    // A lone surrogate has no UTF-8 either: Qt writes a replacement for it.
    if (ToQString(bytes) != text) return std::nullopt;
    return bytes;
}

std::size_t ByteLength(const QString& text) { return FromQString(text).size(); }

// For display only: "a&b" comes out as "a&&b", which FromQString would not turn back into the
// stream's name.
QString TabText(std::string_view caption) {
    QString shown = ToQString(caption);
    QString out;
    out.reserve(shown.size() + 4);
    for (QChar c : shown) {
        if (c == u'&') {
            out += QStringLiteral("&&");
        } else if (c.unicode() < 0x20) {
            // The pictures at U+2400 follow the order of the control codes, so code 5 becomes
            // U+2405.
            out += QChar(0x2400 + c.unicode());
        } else if (c.unicode() == 0x7F) {
            // DEL's picture lies outside that run, at U+2421, so adding 0x7F would miss it.
            out += QChar(0x2421);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace quorvent::app
