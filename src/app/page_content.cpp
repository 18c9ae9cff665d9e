// From a stream's bytes to what a page remembers and shows of them.
#include "app/page_content.h"

#include "app/page_editor.h"
#include "app/text_bridge.h"
#include "platform/streams.h"

namespace quorvent::app {

namespace {

// In a code page the editor does not hold natively only a round trip
// through the code page's own conversions tells whether every byte comes
// back as the same byte: some code pages map two byte forms to one
// character. In UTF-8 the editor keeps every byte itself.
bool RoundTrips(std::string_view bytes) {
    if (TMemo::HoldsStreamBytes()) return true;
    const core::CodePage& cp = CodePage();
    return platform::Utf8ToCodePage(platform::CodePageToUtf8(bytes, cp), cp) == bytes;
}

bool IsTextControl(unsigned char byte) {
    return byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' || byte == '\v' || byte == 0x1b;
}

}  // namespace

StreamOrigin OriginOf(std::string_view bytes) {
    StreamOrigin origin;
    origin.fingerprint = core::FingerprintOf(bytes);
    origin.lineBreak = core::LineBreakOf(bytes, CodePage());
    if (!RoundTrips(bytes)) origin.fidelity = Fidelity::NotInCodePage;
    return origin;
}

bool MostlyNotText(std::string_view bytes) {
    const std::string_view sample = bytes.substr(0, kTextSampleBytes);
    if (sample.empty()) return false;
    std::size_t odd = 0;
    for (const char c : sample) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && !IsTextControl(byte)) || byte == 0x7f) ++odd;
    }
    // Bytes that are no text in the code page do not count: they may be text
    // in another one (Shift_JIS on a UTF-8 system), and stay editable. Zero
    // bytes and control codes are data: an eighth of them is more than any
    // text holds, and less than programs, images or UTF-16 do.
    return odd * 8 > sample.size();
}

QString ReadOnlyReason(Fidelity fidelity, bool reserved) {
    QString why;
    if (reserved) why += QStringLiteral("予約されたストリームです。");
    if (fidelity == Fidelity::NotInCodePage)
        why += QStringLiteral("文字コード %1 では読めないバイトを含むため、置換文字で表示しています。")
                   .arg(QString::fromLatin1(CodePage().iconvName()));
    if (why.isEmpty()) return why;
    return why + QStringLiteral(
                     "読み取り専用です。上書き保存では書き込まず、名前をつけて保存では元のバイトのままコピーします。");
}

}  // namespace quorvent::app
