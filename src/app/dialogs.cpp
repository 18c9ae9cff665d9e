// The real dialogs behind the seam.
#include "app/dialogs.h"

#include <QAbstractButton>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QValidator>

#include "app/text_bridge.h"

namespace quorvent::app {

namespace {

// Limits the field by the byte length of its text in the code page, so a
// double-byte character counts two.
class ByteLengthValidator : public QValidator {
public:
    ByteLengthValidator(std::size_t maxBytes, QObject* parent) : QValidator(parent), maxBytes_(maxBytes) {}
    // Invalid, rather than Intermediate, makes the line edit refuse the change outright, so the
    // field cannot hold too long a text even for a moment. With a limit of 4, two double-byte
    // characters fit and a third is not taken.
    State validate(QString& input, int&) const override {
        return ByteLength(input) <= maxBytes_ ? Acceptable : Invalid;
    }

private:
    std::size_t maxBytes_;
};

// The size is settled first because the position is worked out from the frame. A 400 by 200 frame
// in an available area of 1920 by 1040 starting at the origin lands at 760, 420. Without a primary
// screen the widget is not moved.
void CentreOnScreen(QWidget* w) {
    w->adjustSize();
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = w->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        w->move(frame.topLeft());
    }
}

class RealDialogs : public DialogSeam {
public:
    MessageButton message(QWidget* parent, const MessageRequest& request) override {
        // The unique_ptr deletes the box on return, even though it has a parent; otherwise each
        // message would stay alive as a child of the window.
        std::unique_ptr<QMessageBox> box(BuildMessageBox(parent, request));
        CentreOnScreen(box.get());
        box->exec();
        QAbstractButton* clicked = box->clickedButton();
        // exec() answers the Escape button when the close box was used.
        if (!clicked) {
            // Without a clicked button the mildest answer the request offers is given: Cancel,
            // then Later. A request with neither answers No, even if it has no such button, so
            // callers that test for Yes do not go ahead.
            if (request.buttons & ButtonCancel) return ButtonCancel;
            return (request.buttons & ButtonLater) ? ButtonLater : ButtonNo;
        }
        return ToMessageButton(box->standardButton(clicked));
    }

    std::optional<QString> input(QWidget* parent, const QString& caption, const QString& prompt,
                                 std::size_t maxBytes) override {
        std::unique_ptr<QDialog> dialog(BuildInputDialog(parent, caption, prompt, maxBytes));
        CentreOnScreen(dialog.get());
        if (dialog->exec() != QDialog::Accepted) return std::nullopt;
        // The text is copied into the result before the dialog, and the field with it, is
        // destroyed.
        return InputField(dialog.get())->text();
    }

    // The dialog belongs to the caller, so it is neither centred nor deleted here. Just the first
    // file of a selection is returned.
    std::optional<QString> chooseFile(QFileDialog& dialog) override {
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().constFirst();
    }

    std::optional<QFont> chooseFont(QWidget* parent, const QFont& initial) override {
        std::unique_ptr<QFontDialog> dialog(BuildFontDialog(parent, initial));
        CentreOnScreen(dialog.get());
        if (dialog->exec() != QDialog::Accepted) return std::nullopt;
        return dialog->selectedFont();
    }
};

RealDialogs& Real() {
    static RealDialogs real;
    return real;
}

// Returns a reference to the pointer itself so that SetDialogs can assign through it. Null stands
// for the real dialogs.
DialogSeam*& Current() {
    static DialogSeam* seam = nullptr;
    return seam;
}

}  // namespace

DialogSeam& Dialogs() { return Current() ? *Current() : Real(); }

// The seam is not owned: whoever sets one must keep it alive until it is replaced. Passing the
// returned pointer back in restores the earlier state, including null.
DialogSeam* SetDialogs(DialogSeam* seam) {
    DialogSeam* previous = Current();
    Current() = seam;
    return previous;
}

// The inverse of the button choices in BuildMessageBox: Save stands for overwrite, Open for
// restore and Ignore for later. A button added there needs its case here, or its click is answered
// as ButtonNone.
MessageButton ToMessageButton(int standardButton) {
    switch (standardButton) {
    case QMessageBox::Yes:
        return ButtonYes;
    case QMessageBox::No:
        return ButtonNo;
    case QMessageBox::Ok:
        return ButtonOk;
    case QMessageBox::Cancel:
        return ButtonCancel;
    case QMessageBox::Save:
        return ButtonOverwrite;
    case QMessageBox::Open:
        return ButtonRestore;
    case QMessageBox::Discard:
        return ButtonDiscard;
    case QMessageBox::Ignore:
        return ButtonLater;
    default:
        return ButtonNone;
    }
}

QString DetailsCaption(bool shown) {
    return shown ? QStringLiteral("詳細を隠す(&D)") : QStringLiteral("詳細を表示(&D)");
}

namespace {

// Qt captions its details button in English and captions it again on every
// toggle; the caption here follows each toggle.
void ShowDetailsBehindButton(QMessageBox* box, const QString& details) {
    box->setDetailedText(details);
    for (QAbstractButton* button : box->findChildren<QAbstractButton*>()) {
        // The request's own buttons have other roles, so the action role picks out the one that
        // setDetailedText added.
        if (box->buttonRole(button) != QMessageBox::ActionRole) continue;
        button->setText(DetailsCaption(false));
        // Queued: Qt's own captioning runs on the same click, after ours
        // would otherwise.
        QObject::connect(
            button, &QAbstractButton::clicked, button,
            [button, shown = false]() mutable {
                // shown lives in the lambda and starts false, as the details start hidden; each
                // click flips it, so it stays in step with Qt's own toggle.
                shown = !shown;
                button->setText(DetailsCaption(shown));
            },
            Qt::QueuedConnection);
    }
}

}  // namespace

// Builds the box without showing it. The buttons go in first, because the default and Escape
// choices below work on the pointers they leave behind.
QMessageBox* BuildMessageBox(QWidget* parent, const MessageRequest& request) {
    auto* box = new QMessageBox(parent);
    box->setWindowTitle(request.title);
    box->setText(request.text);
    if (!request.informative.isEmpty()) box->setInformativeText(request.informative);
    // Messages carry page and file names. As plain text, a name with angle brackets in it is shown
    // as written and not taken for markup.
    box->setTextFormat(Qt::PlainText);
    switch (request.kind) {
    case MessageKind::Confirmation:
        box->setIcon(QMessageBox::Question);
        break;
    case MessageKind::Warning:
        box->setIcon(QMessageBox::Warning);
        break;
    case MessageKind::Information:
        box->setIcon(QMessageBox::Information);
        break;
    case MessageKind::Error:
        box->setIcon(QMessageBox::Critical);
        break;
    }
    // These stay null for buttons the request does not ask for, and the fallbacks below test them
    // for that.
    QPushButton* yes = nullptr;
    QPushButton* no = nullptr;
    QPushButton* ok = nullptr;
    QPushButton* cancel = nullptr;
    if (request.buttons & ButtonYes) {
        // Standard buttons are used and then given their own captions, so a click can still be
        // told by its standard id whatever the caption says.
        yes = box->addButton(QMessageBox::Yes);
        yes->setText(QStringLiteral("はい(&Y)"));
    }
    if (request.buttons & ButtonNo) {
        no = box->addButton(QMessageBox::No);
        no->setText(QStringLiteral("いいえ(&N)"));
    }
    if (request.buttons & ButtonOk) {
        ok = box->addButton(QMessageBox::Ok);
        ok->setText(QStringLiteral("OK"));
    }
    QPushButton* overwrite = nullptr;
    if (request.buttons & ButtonOverwrite) {
        overwrite = box->addButton(QMessageBox::Save);
        overwrite->setText(QStringLiteral("上書き(&O)"));
    }
    QPushButton* restore = nullptr;
    QPushButton* later = nullptr;
    if (request.buttons & ButtonRestore) {
        restore = box->addButton(QMessageBox::Open);
        restore->setText(QStringLiteral("復元(&R)"));
    }
    if (request.buttons & ButtonDiscard) box->addButton(QMessageBox::Discard)->setText(QStringLiteral("破棄(&D)"));
    if (request.buttons & ButtonLater) {
        later = box->addButton(QMessageBox::Ignore);
        later->setText(QStringLiteral("後で(&L)"));
    }
    if (request.buttons & ButtonCancel) {
        cancel = box->addButton(QMessageBox::Cancel);
        cancel->setText(QStringLiteral("キャンセル"));
    }
    switch (request.defaultButton) {
    case ButtonYes:
        box->setDefaultButton(yes);
        break;
    case ButtonNo:
        box->setDefaultButton(no);
        break;
    case ButtonCancel:
        box->setDefaultButton(cancel);
        break;
    case ButtonOverwrite:
        box->setDefaultButton(overwrite);
        break;
    case ButtonRestore:
        box->setDefaultButton(restore);
        break;
    default:
        // Reached when no default is named or OK is: OK if the box has it, otherwise Yes.
        box->setDefaultButton(ok ? ok : yes);
        break;
    }
    // Escape never throws anything away: a question about kept edits
    // leaves them kept.
    if (later && !cancel)
        box->setEscapeButton(later);
    else
        box->setEscapeButton(cancel ? cancel : (no ? no : ok));
    if (!request.details.isEmpty()) ShowDetailsBehindButton(box, request.details);
    return box;
}

// Everything made here hangs below the dialog, so deleting the dialog frees it all.
QDialog* BuildInputDialog(QWidget* parent, const QString& caption, const QString& prompt, std::size_t maxBytes) {
    auto* dialog = new QDialog(parent);
    dialog->setWindowTitle(caption);
    auto* layout = new QVBoxLayout(dialog);
    auto* label = new QLabel(prompt, dialog);
    auto* field = new QLineEdit(dialog);
    field->setObjectName(QStringLiteral("inputField"));
    field->setValidator(new ByteLengthValidator(maxBytes, field));
    label->setBuddy(field);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    buttons->addButton(QStringLiteral("キャンセル"), QDialogButtonBox::RejectRole);
    // Enter in the field accepts the dialog through this button.
    ok->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(field);
    layout->addWidget(buttons);
    field->setMinimumWidth(300);
    return dialog;
}

QFontDialog* BuildFontDialog(QWidget* parent, const QFont& initial) {
    auto* dialog = new QFontDialog(initial, parent);
    dialog->setWindowTitle(QStringLiteral("フォント"));
    // The desktop's own dialog would be in the desktop's language and look,
    // which a test cannot answer; Qt's is the same everywhere.
    dialog->setOption(QFontDialog::DontUseNativeDialog);
    return dialog;
}

// Relies on the object name that BuildInputDialog gives the field; the two must stay the same. For
// a dialog without such a field it returns null.
QLineEdit* InputField(QDialog* dialog) { return dialog->findChild<QLineEdit*>(QStringLiteral("inputField")); }

}  // namespace quorvent::app
