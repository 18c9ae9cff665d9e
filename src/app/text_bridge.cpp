// Conversions between code-page bytes and QString.
#include "app/text_bridge.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

EditorBytes::EditorBytes(QString rawText, core::LineBreak lineBreak, qsizetype pieceChars)
    : text_(std::move(rawText)),
      crlf_(lineBreak != core::LineBreak::Lf),
      pieceChars_(std::max<qsizetype>(pieceChars, 2)) {
    // No character takes more than three bytes in UTF-8: a surrogate pair's
    // two take four, a paragraph break at most two.
    utf8_.resize(static_cast<std::size_t>(std::min(pieceChars_, text_.size()) + 1) * 3);
}

void EditorBytes::rewind() {
    at_ = 0;
    fingerprinting_ = core::FingerprintBuilder();
}

namespace {
constexpr int kAsciiStep = 16;
}  // namespace

std::string_view EditorBytes::NextUtf8() {
    const char16_t* const text = reinterpret_cast<const char16_t*>(text_.constData());
    const qsizetype size = text_.size();
    qsizetype stopAt = std::min(at_ + pieceChars_, size);
    if (stopAt < size && QChar::isHighSurrogate(text[stopAt - 1]) && QChar::isLowSurrogate(text[stopAt])) ++stopAt;
    const char16_t* p = text + at_;
    const char16_t* const stop = text + stopAt;
    at_ = stopAt;

    char* const first = utf8_.data();
    char* out = first;
    while (p != stop) {
        // ASCII and paragraph breaks straight in; they are nearly all of
        // most texts. Sixteen ASCII characters at a time: plain loops of a
        // fixed count, which the compiler turns into vector instructions.
        // Copies in and out of local arrays tell it that the two do not
        // overlap.
        if (stop - p >= kAsciiStep) {
            char16_t wide[kAsciiStep];
            std::memcpy(wide, p, sizeof wide);
            std::uint64_t words[sizeof wide / 8];
            std::memcpy(words, wide, sizeof words);
            std::uint64_t any = 0;
            for (const std::uint64_t w : words) any |= w;
            if ((any & 0xFF80FF80FF80FF80ULL) == 0) {
                char narrow[kAsciiStep];
                for (int i = 0; i < kAsciiStep; ++i) narrow[i] = static_cast<char>(wide[i]);
                std::memcpy(out, narrow, sizeof narrow);
                p += kAsciiStep;
                out += kAsciiStep;
                continue;
            }
        }
        const char16_t c = *p;
        if (c < 0x80) {
            *out++ = static_cast<char>(c);
            ++p;
            continue;
        }
        if (c == QChar::ParagraphSeparator) {
            if (crlf_) *out++ = '\r';
            *out++ = '\n';
            ++p;
            continue;
        }
        // A run of other characters goes through Qt's own encoder, so a
        // surrogate pair stays whole and a lone surrogate comes out as
        // FromQString writes it.
        const char16_t* const run = p;
        while (p != stop && *p >= 0x80 && *p != QChar::ParagraphSeparator) ++p;
        const QByteArray encoded = QStringView(run, p - run).toUtf8();
        out = std::copy(encoded.cbegin(), encoded.cend(), out);
    }
    return std::string_view(first, static_cast<std::size_t>(out - first));
}

std::string_view EditorBytes::next() {
    const core::CodePage& cp = CodePage();
    while (at_ < text_.size()) {
        std::string_view piece = NextUtf8();
        if (cp.id() != core::CodePage::kUtf8) {
            converted_ = platform::Utf8ToCodePage(piece, cp);
            piece = converted_;
        }
        // Should every character of a piece vanish in the conversion, the
        // next piece follows: an empty one would end the pass.
        if (piece.empty()) continue;
        if (!fingerprint_) fingerprinting_.add(piece);
        return piece;
    }
    if (!fingerprint_) fingerprint_ = fingerprinting_.result();
    return {};
}

std::string EditorTextToBytes(const QString& rawText, core::LineBreak lineBreak) {
    EditorBytes source(rawText, lineBreak);
    std::string bytes;
    for (std::string_view piece = source.next(); !piece.empty(); piece = source.next()) bytes.append(piece);
    return bytes;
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
