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

// An editor's raw text (QTextDocument::toRawText, paragraphs separated by
// U+2029) as the bytes a save writes: the line break between paragraphs,
// every other character as FromQString gives it. Made a piece at a time as
// they are written, so that no second copy of a long text exists; linear
// however many paragraphs there are. A piece never ends inside a surrogate
// pair. May be used on another thread than the editor's.
class EditorBytes final : public core::ByteSource {
public:
    static constexpr qsizetype kPieceChars = qsizetype{256} * 1024;

    EditorBytes(QString rawText, core::LineBreak lineBreak, qsizetype pieceChars = kPieceChars);

    void rewind() override;
    std::string_view next() override;

    // The fingerprint of the bytes, once a pass has gone through them all.
    const std::optional<core::Fingerprint>& fingerprint() const { return fingerprint_; }
    // How many characters the text holds.
    qsizetype characters() const { return text_.size(); }

private:
    std::string_view NextUtf8();

    QString text_;
    bool crlf_;
    qsizetype pieceChars_;
    qsizetype at_ = 0;
    std::string utf8_;       // the current piece
    std::string converted_;  // the same in the code page, when that is not UTF-8
    core::FingerprintBuilder fingerprinting_;
    std::optional<core::Fingerprint> fingerprint_;
};

// The same bytes in one string.
std::string EditorTextToBytes(const QString& rawText, core::LineBreak lineBreak = core::LineBreak::CrLf);

// How many bytes the text takes in the code page.
std::size_t ByteLength(const QString& text);

// A stream name as a tab shows it: "&" doubled so it is no mnemonic, and
// control characters (two reserved names start with code 5) drawn as their
// visible pictures instead of breaking the tab.
QString TabText(std::string_view caption);

}  // namespace quorvent::app
