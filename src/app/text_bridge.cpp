// Conversions between code-page bytes and QString.
#include "app/text_bridge.h"

#include <algorithm>
#include <optional>

#include "platform/streams.h"

namespace quorvent::app {

namespace {
std::optional<core::CodePage>& Override() {
    static std::optional<core::CodePage> cp;
    return cp;
}
}  // namespace

const core::CodePage& CodePage() {
    if (Override()) return *Override();
    static const core::CodePage system = platform::SystemCodePage();
    return system;
}

void SetCodePage(const core::CodePage& cp) { Override() = cp; }

QString ToQString(std::string_view bytes) {
    const core::CodePage& cp = CodePage();
    if (cp.id() == core::CodePage::kUtf8) return QString::fromUtf8(bytes.data(), static_cast<qsizetype>(bytes.size()));
    const std::string utf8 = platform::CodePageToUtf8(bytes, cp);
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

std::string FromQString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    const std::string_view view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
    const core::CodePage& cp = CodePage();
    if (cp.id() == core::CodePage::kUtf8) return std::string(view);
    return platform::Utf8ToCodePage(view, cp);
}

std::string EditorTextToBytes(const QString& rawText, core::LineBreak lineBreak) {
    const bool crlf = lineBreak != core::LineBreak::Lf;
    const char16_t* p = reinterpret_cast<const char16_t*>(rawText.constData());
    const char16_t* const end = p + rawText.size();
    std::string utf8;
    // Most text is ASCII, and every paragraph break grows by one byte.
    utf8.reserve(static_cast<std::size_t>(rawText.size()) + static_cast<std::size_t>(rawText.size()) / 32 + 16);
    constexpr std::ptrdiff_t kBlock = 4096;
    while (p != end) {
        // ASCII and paragraph breaks straight into the string, a block at
        // a time, until another character. The room made (and zeroed) is
        // what a block of short lines takes; more breaks end it early.
        const char16_t* const stop = p + std::min(kBlock, end - p);
        const std::size_t old = utf8.size();
        const std::size_t room = static_cast<std::size_t>(stop - p) + static_cast<std::size_t>(stop - p) / 8 + 2;
        utf8.resize(old + room);
        char* const first = utf8.data() + old;
        char* const last = first + room - 1;
        char* out = first;
        while (p != stop && out < last) {
            const char16_t c = *p;
            if (c < 0x80) {
                *out++ = static_cast<char>(c);
            } else if (c == QChar::ParagraphSeparator) {
                if (crlf) *out++ = '\r';
                *out++ = '\n';
            } else {
                break;
            }
            ++p;
        }
        utf8.resize(old + static_cast<std::size_t>(out - first));
        if (p == stop || out >= last || *p < 0x80 || *p == QChar::ParagraphSeparator) continue;
        // A run of other characters goes through Qt's own encoder, so a
        // surrogate pair stays whole and a lone surrogate comes out as
        // FromQString writes it.
        const char16_t* const run = p;
        while (p != end && *p >= 0x80 && *p != QChar::ParagraphSeparator) ++p;
        const QByteArray encoded = QStringView(run, p - run).toUtf8();
        utf8.append(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    }
    const core::CodePage& cp = CodePage();
    if (cp.id() == core::CodePage::kUtf8) return utf8;
    return platform::Utf8ToCodePage(utf8, cp);
}

std::size_t ByteLength(const QString& text) { return FromQString(text).size(); }

QString TabText(std::string_view caption) {
    QString shown = ToQString(caption);
    QString out;
    out.reserve(shown.size() + 4);
    for (QChar c : shown) {
        if (c == u'&') {
            out += QStringLiteral("&&");
        } else if (c.unicode() < 0x20) {
            out += QChar(0x2400 + c.unicode());
        } else if (c.unicode() == 0x7F) {
            out += QChar(0x2421);
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace quorvent::app
