// A dialog seam for tests: answers each dialog from a script and records
// what was asked.
#pragma once

#include <QFileDialog>
#include <QString>
#include <deque>
#include <optional>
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
    // Answers for the next input dialogs (nothing = cancelled); with none
    // left, the dialog is cancelled.
    std::deque<std::optional<QString>> inputAnswers;
    // Answers for the next file dialogs (nothing = cancelled).
    std::deque<std::optional<QString>> fileAnswers;

    std::vector<AskedMessage> messages;
    int inputsShown = 0;
    std::vector<QString> fileDialogsShown;  // object names of the dialogs

    MessageButton message(QWidget*, const MessageRequest& request) override {
        MessageButton answer;
        if (!messageAnswers.empty()) {
            answer = messageAnswers.front();
            messageAnswers.pop_front();
        } else if (request.buttons & ButtonCancel) {
            answer = ButtonCancel;
        } else if (request.buttons & ButtonNo) {
            answer = ButtonNo;
        } else {
            answer = ButtonOk;
        }
        messages.push_back({request, answer});
        return answer;
    }

    std::optional<QString> input(QWidget*, const QString&, const QString&, std::size_t) override {
        ++inputsShown;
        if (inputAnswers.empty()) return std::nullopt;
        auto answer = inputAnswers.front();
        inputAnswers.pop_front();
        return answer;
    }

    std::optional<QString> chooseFile(QFileDialog& dialog) override {
        fileDialogsShown.push_back(dialog.objectName());
        if (fileAnswers.empty()) return std::nullopt;
        auto answer = fileAnswers.front();
        fileAnswers.pop_front();
        return answer;
    }

    // The texts of the message dialogs shown so far.
    QStringList texts() const {
        QStringList out;
        for (const AskedMessage& m : messages) out << m.request.text;
        return out;
    }

private:
    DialogSeam* previous_ = nullptr;
};

}  // namespace quorvent::app::testing
