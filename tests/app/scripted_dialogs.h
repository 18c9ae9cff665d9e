// Dialogs answered in tests: through the dialog seam from a script, which
// records what was asked, or the real dialogs as they show.
#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QString>
#include <QTimer>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "app/dialogs.h"

namespace quorvent::app::testing {

struct AskedMessage {
    MessageRequest request;
    MessageButton answer;
};

class ScriptedDialogs : public DialogSeam {
public:
    ScriptedDialogs() { previous_ = SetDialogs(this); }
    ~ScriptedDialogs() override { SetDialogs(previous_); }
    ScriptedDialogs(const ScriptedDialogs&) = delete;
    ScriptedDialogs& operator=(const ScriptedDialogs&) = delete;

    // Answers for the next message dialogs; with none left, a dialog is
    // answered by its Escape button.
    std::deque<MessageButton> messageAnswers;
    // Answers for the next input dialogs (a null QString = cancelled); with
    // none left, the dialog is cancelled.
    std::deque<QString> inputAnswers;
    // Answers for the next file dialogs (a null QString = cancelled).
    std::deque<QString> fileAnswers;
    // Answers for the next font dialogs (nothing = cancelled); with none
    // left, the dialog is cancelled.
    std::deque<std::optional<QFont>> fontAnswers;

    std::vector<AskedMessage> messages;
    int inputsShown = 0;
    std::vector<QString> fileDialogsShown;  // object names of the dialogs
    std::vector<QFont> fontsOffered;        // each font dialog's starting font

    MessageButton message(QWidget*, const MessageRequest& request) override {
        MessageButton answer;
        if (!messageAnswers.empty()) {
            answer = messageAnswers.front();
            messageAnswers.pop_front();
        } else if (request.buttons & ButtonCancel) {
            answer = ButtonCancel;
        } else if (request.buttons & ButtonNo) {
            answer = ButtonNo;
        } else if (request.buttons & ButtonLater) {
            answer = ButtonLater;
        } else {
            answer = ButtonOk;
        }
        messages.push_back({request, answer});
        return answer;
    }

    std::optional<QString> input(QWidget*, const QString&, const QString&, std::size_t) override {
        ++inputsShown;
        return Next(inputAnswers);
    }

    std::optional<QString> chooseFile(QFileDialog& dialog) override {
        fileDialogsShown.push_back(dialog.objectName());
        return Next(fileAnswers);
    }

    std::optional<QFont> chooseFont(QWidget*, const QFont& initial) override {
        fontsOffered.push_back(initial);
        if (fontAnswers.empty()) return std::nullopt;
        const std::optional<QFont> answer = fontAnswers.front();
        fontAnswers.pop_front();
        return answer;
    }

    // The texts of the message dialogs shown so far.
    QStringList texts() const {
        QStringList out;
        for (const AskedMessage& m : messages) out << m.request.text;
        return out;
    }

private:
    static std::optional<QString> Next(std::deque<QString>& answers) {
        if (answers.empty()) return std::nullopt;
        const QString answer = answers.front();
        answers.pop_front();
        if (answer.isNull()) return std::nullopt;
        return answer;
    }

    DialogSeam* previous_ = nullptr;
};

// Acts once on a real dialog of the type as soon as the code under test
// shows it: a timer looks every 10 ms, from inside the dialog's own event
// loop too, at the active modal widget and then at the visible windows.
// With a time limit, a dialog of the type still up when it runs out is
// hidden, which ends its event loop: a key that fails to close the dialog
// fails the test (gaveUp) instead of hanging it. Stops when destroyed.
template <class Dialog>
class WhenShown {
public:
    static constexpr int kNoLimit = 0;

    explicit WhenShown(std::function<void(Dialog*)> act, int limitMs = 10000) : act_(std::move(act)) {
        QObject::connect(&poll_, &QTimer::timeout, [this] { Look(); });
        poll_.start(10);
        if (limitMs == kNoLimit) return;
        limit_.setSingleShot(true);
        QObject::connect(&limit_, &QTimer::timeout, [this] { GiveUp(); });
        limit_.start(limitMs);
    }
    WhenShown(const WhenShown&) = delete;
    WhenShown& operator=(const WhenShown&) = delete;

    // Whether a dialog of the type showed and act ran on it.
    bool shown() const { return shown_; }
    bool gaveUp() const { return gaveUp_; }

private:
    static Dialog* Find() {
        if (auto* modal = qobject_cast<Dialog*>(QApplication::activeModalWidget()); modal && modal->isVisible())
            return modal;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* dialog = qobject_cast<Dialog*>(w); dialog && dialog->isVisible()) return dialog;
        return nullptr;
    }

    void Look() {
        if (shown_) return;
        Dialog* dialog = Find();
        if (!dialog) return;
        // Set first: act may run an event loop in which the timer fires again.
        shown_ = true;
        poll_.stop();
        if (act_) act_(dialog);
    }

    void GiveUp() {
        if (Dialog* dialog = Find()) {
            gaveUp_ = true;
            dialog->hide();
        }
    }

    std::function<void(Dialog*)> act_;
    bool shown_ = false;
    bool gaveUp_ = false;
    QTimer poll_;
    QTimer limit_;
};

}  // namespace quorvent::app::testing
