// From a stream's bytes to a page and back, keeping every byte the user did not edit.
#include "app/page_content.h"

#include <utility>

#include "app/text_bridge.h"
#include "platform/streams.h"

namespace quorvent::app {

namespace {

// Only a round trip through the code page's own conversions tells whether
// every byte has a character there and comes back as the same byte: some
// code pages map two byte forms to one character. UTF-8 needs no round
// trip, as the editor decodes it itself.
bool ValidInCodePage(std::string_view bytes) {
    const core::CodePage& cp = CodePage();
    if (cp.id() == core::CodePage::kUtf8) return core::IsValidUtf8(bytes);
    return platform::Utf8ToCodePage(platform::CodePageToUtf8(bytes, cp), cp) == bytes;
}

}  // namespace

LoadedStream LoadStreamBytes(std::string&& bytes) {
    LoadedStream loaded;
    StreamOrigin& origin = loaded.origin;
    origin.fingerprint = core::FingerprintOf(bytes);
    if (bytes.find('\0') != std::string::npos) {
        origin.fidelity = Fidelity::HoldsZero;
        loaded.text = core::HexDump(bytes);
    } else {
        origin.lineBreak = core::LineBreakOf(bytes, CodePage());
        if (!ValidInCodePage(bytes)) origin.fidelity = Fidelity::NotInCodePage;
        loaded.text = core::NormalizeLineBreaks(bytes, CodePage());
    }
    std::string().swap(bytes);
    return loaded;
}

QString ShownText(const std::string& text, StreamOrigin& origin) {
    QString shown = ToQString(text);
    if (origin.fidelity == Fidelity::Exact) {
        for (const QChar c : std::as_const(shown)) {
            const char16_t u = c.unicode();
            if (u == QChar::ParagraphSeparator || u == 0xFDD0 || u == 0xFDD1) {
                origin.fidelity = Fidelity::BecomesLineBreak;
                break;
            }
        }
    }
    return shown;
}

QString ReadOnlyReason(Fidelity fidelity, bool reserved) {
    QString why;
    if (reserved) why += QStringLiteral("予約されたストリームです。");
    switch (fidelity) {
    case Fidelity::HoldsZero:
        why += QStringLiteral("ゼロのバイトを含むため、全てのバイトを16進ダンプで表示しています。");
        break;
    case Fidelity::NotInCodePage:
        why += QStringLiteral("文字コード %1 では読めないバイトを含むため、置換文字で表示しています。")
                   .arg(QString::fromLatin1(CodePage().iconvName()));
        break;
    case Fidelity::BecomesLineBreak:
        why += QStringLiteral("エディタが改行に変えてしまう文字 (U+2029 など) を含みます。");
        break;
    case Fidelity::Exact:
        break;
    }
    if (why.isEmpty()) return why;
    return why + QStringLiteral(
                     "読み取り専用です。上書き保存では書き込まず、名前をつけて保存では元のバイトのままコピーします。");
}

}  // namespace quorvent::app
