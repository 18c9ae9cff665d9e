// Going to a line of the page on view.
#include "app/go_to_line.h"

#include <optional>

#include "app/dialogs.h"
#include "app/page_editor.h"

namespace quorvent::app {

namespace {

void Refuse(QWidget* parent, const QString& text) {
    Dialogs().message(parent, MessageRequest{MessageKind::Warning, QStringLiteral("警告"), text, ButtonOk});
}

}  // namespace

bool GoToLine(QWidget* parent, TMemo* editor) {
    const long lines = editor->SendScintilla(QsciScintillaBase::SCI_GETLINECOUNT);
    for (;;) {
        const std::optional<QString> entry =
            Dialogs().input(parent, QStringLiteral("行へ移動"),
                            QStringLiteral("移動先の行番号を入力して下さい (1 - %1 行).").arg(lines), 20);
        if (!entry) return false;
        // An input method types full-width digits (５００); compatibility
        // normalisation reads them, and a full-width minus, as ASCII.
        bool number = false;
        // Full-width "１２" is read as 12. An empty entry, "12a" or a number too large for the type
        // leaves `number` false and gets the first refusal.
        const qlonglong line = entry->normalized(QString::NormalizationForm_KC).trimmed().toLongLong(&number);
        if (!number) {
            Refuse(parent, QStringLiteral("「%1」は行番号ではありません. 1 から %2 までの数を入力して下さい.")
                               .arg(entry->trimmed())
                               .arg(lines));
            continue;
        }
        // Also keeps the subtraction below from going negative, which the unsigned cast would turn
        // into a huge index.
        if (line < 1 || line > lines) {
            Refuse(
                parent,
                QStringLiteral("%1 行目はありません. このページは 1 行目から %2 行目までです.").arg(line).arg(lines));
            continue;
        }
        const auto index = static_cast<unsigned long>(line - 1);
        // Unfolds the line if it is hidden, so the cursor does not land out of sight.
        editor->SendScintilla(QsciScintillaBase::SCI_ENSUREVISIBLEENFORCEPOLICY, index);
        editor->SendScintilla(QsciScintillaBase::SCI_GOTOLINE, index);
        // The dialog had the focus; this lets the user type at the new line straight away.
        editor->setFocus(Qt::OtherFocusReason);
        return true;
    }
}

}  // namespace quorvent::app
