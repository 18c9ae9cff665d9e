/*
 * Builds the version and licence text and shows it as an information message through the dialog
 * seam.
 */
#include "app/about.h"

#include <Qsci/qsciglobal.h>

#include <QtGlobal>

#include "app/dialogs.h"

namespace quorvent::app {

// One arg() call fills all three places, so a "%2" inside version stays as typed. QScintilla's
// number is fixed at compile time; qVersion() gives the Qt loaded at run time.
QString AboutText(const QString& version) {
    // Short lines: the box wraps long ones at its own width, mid-phrase.
    return QStringLiteral(
               "Quorvent %1\n"
               "ファイルの本文と名前付きストリームを並べて編集するテキストエディタ\n"
               "\n"
               "ライセンス: GPL-3.0-or-later\n"
               "(GNU General Public License バージョン 3 以降)\n"
               "このプログラムは無保証です。\n"
               "\n"
               "エディタ部品: QScintilla %2 (GPL-3.0)\n"
               "Qt %3 (LGPL-3.0)")
        .arg(version, QStringLiteral(QSCINTILLA_VERSION_STR), QString::fromLatin1(qVersion()));
}

// QUORVENT_VERSION must be a string literal macro, or QStringLiteral won't compile. With OK the
// only button, the answer is ignored.
void ShowAbout(QWidget* parent) {
    MessageRequest request;
    request.kind = MessageKind::Information;
    request.title = QStringLiteral("バージョン情報");
    request.text = AboutText(QStringLiteral(QUORVENT_VERSION));
    request.buttons = ButtonOk;
    Dialogs().message(parent, request);
}

}  // namespace quorvent::app
