// From a stream's bytes to what a page remembers and shows of them.
#include "app/page_content.h"

#include "app/page_code.h"
#include "app/text_bridge.h"
#include "platform/streams.h"

namespace quorvent::app {

namespace {

QString ReadOnlyEnd(const QString& why) {
    if (why.isEmpty()) return why;
    return why + QStringLiteral(
                     "読み取り専用です。上書き保存では書き込まず、名前をつけて保存では元のバイトのままコピーします。");
}

bool IsTextControl(unsigned char byte) {
    return byte == '\t' || byte == '\n' || byte == '\r' || byte == '\f' || byte == '\v' || byte == 0x1b;
}

}  // namespace

StreamOrigin OriginOf(std::string_view bytes, std::string* text) { return OriginOf(bytes, TextCodeOf(bytes), text); }

StreamOrigin OriginOf(std::string_view bytes, const core::TextCode& code, std::string* text) {
    StreamOrigin origin;
    origin.fingerprint = core::FingerprintOf(bytes);
    origin.code = code;
    static const core::CodePage utf8(core::CodePage::kUtf8);
    if (HoldsBytesAsTheyAre(code)) {
        // The editor keeps every byte itself: exact whatever they are.
        origin.lineBreak = core::LineBreakOf(bytes, utf8);
        if (text) text->assign(bytes);
        return origin;
    }
    // Only the round trip through the code tells whether every byte comes
    // back: some codes map two byte forms to one character. Line breaks are
    // found in the text, where UTF-16's and JIS's bytes are characters.
    ShownText shown = TextOfBytes(bytes, code);
    origin.lineBreak = core::LineBreakOf(shown.utf8, utf8);
    if (shown.refusal) {
        origin.fidelity = Fidelity::NotInCodePage;
        origin.refusal = std::move(shown.refusal);
    }
    if (text) *text = std::move(shown.utf8);
    return origin;
}

StreamOrigin WrittenOrigin(const core::Fingerprint& fingerprint, const std::optional<StreamOrigin>& was) {
    StreamOrigin origin;
    origin.fingerprint = fingerprint;
    origin.code = was ? was->code : SessionTextCode();
    origin.lineBreak = was ? was->lineBreak : core::LineBreak::CrLf;
    return origin;
}

bool ShownAsHex(std::string_view bytes, const StreamOrigin& origin) {
    const unsigned cp = origin.code.codePage.id();
    if (cp == core::kUtf16Le || cp == core::kUtf16Be) return false;
    return MostlyNotText(bytes);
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
    return ReadOnlyEnd(why);
}

QString ReadOnlyReason(const StreamOrigin& origin, bool reserved) {
    QString why;
    if (reserved) why += QStringLiteral("予約されたストリームです。");
    if (origin.refusal) why += ReadRefusalText(*origin.refusal, origin.code);
    return ReadOnlyEnd(why);
}

}  // namespace quorvent::app
