// Every modal dialog the window shows goes through this seam, so tests can
// answer them without a person.
#pragma once

#include <QFont>
#include <QString>
#include <optional>

class QWidget;
class QFileDialog;
class QFontDialog;
class QMessageBox;
class QDialog;
class QLineEdit;

namespace quorvent::app {

enum class MessageKind { Confirmation, Warning, Information, Error };

// Buttons of a message dialog, combinable.
enum MessageButton : int {
    ButtonNone = 0,
    ButtonYes = 1,
    ButtonNo = 2,
    ButtonOk = 4,
    ButtonCancel = 8,
    ButtonOverwrite = 16,  // "上書き(&O)"
    ButtonRestore = 32,    // "復元(&R)"
    ButtonDiscard = 64,    // "破棄(&D)"
    ButtonLater = 128,     // "後で(&L)"
};

struct MessageRequest {
    MessageKind kind = MessageKind::Information;
    QString title;
    QString text;
    int buttons = ButtonOk;
    QString details = QString();  // behind a details button when not empty
    // The button Enter answers; none: OK, else Yes.
    MessageButton defaultButton = ButtonNone;
    QString informative = QString();  // a second paragraph below the text
};

class DialogSeam {
public:
    virtual ~DialogSeam() = default;
    // The button that answered; closing the dialog by its close box answers
    // Cancel where the dialog has it, otherwise its Escape button.
    virtual MessageButton message(QWidget* parent, const MessageRequest& request) = 0;
    // The text entered, or nothing when the user cancelled.
    virtual std::optional<QString> input(QWidget* parent, const QString& caption, const QString& prompt,
                                         std::size_t maxBytes) = 0;
    // The file chosen in a dialog set up by the caller, or nothing.
    virtual std::optional<QString> chooseFile(QFileDialog& dialog) = 0;
    // The font chosen, starting from initial, or nothing.
    virtual std::optional<QFont> chooseFont(QWidget* parent, const QFont& initial) = 0;
};

// The seam in use; the real dialogs unless a test has set its own.
DialogSeam& Dialogs();
// Sets the seam (nullptr restores the real dialogs). Returns the previous one.
DialogSeam* SetDialogs(DialogSeam* seam);

// The real message dialog for a request: titled by its kind, centred on the
// screen, Japanese button texts, OK (else Yes) as the default button, and
// Cancel (else No, else OK) on Escape. The caller owns it.
QMessageBox* BuildMessageBox(QWidget* parent, const MessageRequest& request);
MessageButton ToMessageButton(int standardButton);
// The caption of a message dialog's details button, by whether they show.
QString DetailsCaption(bool shown);

// The real input dialog: caption, prompt, a field of at most maxBytes bytes
// in the code page, OK (default) and Cancel (Escape). The caller owns it.
QDialog* BuildInputDialog(QWidget* parent, const QString& caption, const QString& prompt, std::size_t maxBytes);
QLineEdit* InputField(QDialog* dialog);

// The real font dialog: titled フォント, starting from initial, Qt's own
// dialog on every desktop (its texts come from Qt's Japanese translation).
// The caller owns it.
QFontDialog* BuildFontDialog(QWidget* parent, const QFont& initial);

}  // namespace quorvent::app
