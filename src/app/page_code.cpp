// From a stream's bytes in its own code to the editor's text and back.
#include "app/page_code.h"

#include <QList>
#include <QStringList>

#include "app/text_bridge.h"
#include "platform/text_codes.h"

namespace quorvent::app {

namespace {

// Decides, together with the BOM, whether a page skips conversion in both directions.
const core::CodePage kUtf8(core::CodePage::kUtf8);

QString HexBytes(std::string_view bytes) {
    QStringList parts;
    // Each byte goes through unsigned char, as a plain char may be signed and 0x82 would then
    // print as a negative number. Bytes 0x82 0xA0 give "82 A0".
    for (const char c : bytes)
        parts << QStringLiteral("%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(' '));
}

// A character as the user can find it: itself (when it can be seen) and
// its number.
QString CharacterText(std::string_view utf8) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // Counted in code points, so a character beyond U+FFFF, two units in a QString, still counts
    // as one.
    const QList<uint> codes = text.toUcs4();
    // Empty input or more than one character has no single number to show, so the raw bytes stand
    // in for it.
    if (codes.size() != 1) return QStringLiteral("(%1)").arg(HexBytes(utf8));
    // At least four digits: 0x41 reads U+0041, while 0x1F600 keeps its five.
    const QString number = QStringLiteral("U+%1").arg(codes.front(), 4, 16, QLatin1Char('0')).toUpper();
    // C0 controls, DEL and C1 controls would show as nothing between the brackets, so the number
    // stands alone.
    if (codes.front() < 0x20 || (codes.front() >= 0x7f && codes.front() < 0xa0)) return number;
    return QStringLiteral("「%1」(%2)").arg(text, number);
}

}  // namespace

core::TextCode SessionTextCode() { return core::TextCode{CodePage(), core::Bom::None}; }

core::TextCode TextCodeOf(std::string_view bytes) { return platform::DetectTextCode(bytes, CodePage()); }

// Both parts count: UTF-8 with a BOM is converted like any other code, because the editor's text
// leaves the BOM out.
bool HoldsBytesAsTheyAre(const core::TextCode& code) { return code.codePage == kUtf8 && code.bom == core::Bom::None; }

// A refusal does not empty the result: the text is handed over with it, and OriginOf turns the
// refusal into Fidelity::NotInCodePage.
ShownText TextOfBytes(std::string_view bytes, const core::TextCode& code) {
    if (HoldsBytesAsTheyAre(code)) return ShownText{std::string(bytes), std::nullopt};
    platform::DecodedText decoded = platform::DecodeText(bytes, code);
    return ShownText{std::move(decoded.utf8), std::move(decoded.refusal)};
}

// The unconverted path never refuses, so bytes that are no UTF-8 go back as they came. Look at
// refusal before using bytes: empty bytes alone may just mean an empty page.
TextBytes BytesOfText(std::string_view utf8, const core::TextCode& code) {
    if (HoldsBytesAsTheyAre(code)) return TextBytes{std::string(utf8), std::nullopt};
    platform::EncodedText encoded = platform::EncodeText(utf8, code);
    return TextBytes{std::move(encoded.bytes), std::move(encoded.refusal)};
}

const std::vector<core::TextCode>& ChoosableTextCodes() {
    using core::Bom;
    using core::CodePage;
    // Built on the first call and kept until the program ends, so the reference stays valid.
    // Within this function CodePage means core::CodePage, built from a number, not the session's
    // page as elsewhere in the file.
    static const std::vector<core::TextCode> codes = {
        {CodePage(CodePage::kUtf8), Bom::None},
        {CodePage(CodePage::kUtf8), Bom::Utf8},
        {CodePage(932), Bom::None},
        {CodePage(core::kEucJp), Bom::None},
        {CodePage(core::kIso2022Jp), Bom::None},
        {CodePage(core::kUtf16Le), Bom::Utf16Le},
        {CodePage(core::kUtf16Be), Bom::Utf16Be},
        {CodePage(core::kUtf16Le), Bom::None},
        {CodePage(core::kUtf16Be), Bom::None},
    };
    return codes;
}

QString TextCodeName(const core::TextCode& code) {
    QString name;
    switch (code.codePage.id()) {
    case core::CodePage::kUtf8:
        name = QStringLiteral("UTF-8");
        break;
    case 932:
        name = QStringLiteral("Shift_JIS");
        break;
    case core::kEucJp:
        name = QStringLiteral("EUC-JP");
        break;
    case core::kIso2022Jp:
        name = QStringLiteral("ISO-2022-JP");
        break;
    case core::kUtf16Le:
        name = QStringLiteral("UTF-16 LE");
        break;
    case core::kUtf16Be:
        name = QStringLiteral("UTF-16 BE");
        break;
    default:
        // Pages outside the menu's list, which a session may still have, go by their iconv name.
        name = QString::fromLatin1(code.codePage.iconvName());
        break;
    }
    // Tells apart entries that share a page, such as the two for UTF-16 LE.
    if (code.bom != core::Bom::None) name += QStringLiteral(" (BOM)");
    return name;
}

// ReadOnlyReason appends another sentence to this text, so each message ends with its own full
// stop.
QString ReadRefusalText(const core::ReadRefusal& refusal, const core::TextCode& code) {
    // Each reason begins with the code, as the status bar's short form shows it.
    const QString name = QStringLiteral("文字コード ") + TextCodeName(code);
    switch (refusal.kind) {
    case core::ReadRefusal::Kind::InvalidSequence:
        return QStringLiteral("%1 では読めないバイトがオフセット %2 にあるため、置換文字で表示しています。")
            .arg(name)
            .arg(refusal.offset);
    case core::ReadRefusal::Kind::Truncated:
        return QStringLiteral("%1 の文字がストリームの終わり (オフセット %2) で切れています。")
            .arg(name)
            .arg(refusal.offset);
    // For a character read from FA 4A that would be saved as 87 54, the message shows both byte
    // forms, original first.
    case core::ReadRefusal::Kind::TwoCodes:
        return QStringLiteral(
                   "%1 の文字 %2 がオフセット %3 に %4 として書かれています。保存すると %5 "
                   "になり、元のバイトに戻りません。")
            .arg(name, CharacterText(refusal.character))
            .arg(refusal.offset)
            .arg(HexBytes(refusal.original), HexBytes(refusal.rewritten));
    case core::ReadRefusal::Kind::ShiftSequences:
        return QStringLiteral("%1 のエスケープシーケンス (オフセット %2) が保存で同じバイトに戻りません。")
            .arg(name)
            .arg(refusal.offset);
    // Leaves the switch for the message below, which needs no offset because no byte is at fault.
    case core::ReadRefusal::Kind::NoConversion:
        break;
    }
    return QStringLiteral("%1 の変換がこのシステムにありません。").arg(name);
}

QString WriteRefusalText(const core::WriteRefusal& refusal, const core::TextCode& code, const QString& page) {
    const QString name = TextCodeName(code);
    switch (refusal.kind) {
    case core::WriteRefusal::Kind::NoForm:
        return QStringLiteral("ページ「%1」の %2 行 %3 列の %4 は %5 で表せない文字のため、書き込みません")
            .arg(page)
            .arg(refusal.place.line)
            .arg(refusal.place.column)
            .arg(CharacterText(refusal.character), name);
    // Names only the place, since such bytes make no character to show.
    case core::WriteRefusal::Kind::InvalidText:
        return QStringLiteral("ページ「%1」の %2 行 %3 列に文字でないバイトがあるため、%4 で書き込みません")
            .arg(page)
            .arg(refusal.place.line)
            .arg(refusal.place.column)
            .arg(name);
    // Concerns the whole page, so the message below gives no line or column.
    case core::WriteRefusal::Kind::NoConversion:
        break;
    }
    return QStringLiteral("このシステムには %1 の変換がないため、ページ「%2」を書き込みません").arg(name, page);
}

}  // namespace quorvent::app
