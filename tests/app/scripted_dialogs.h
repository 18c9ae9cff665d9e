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
    // Answers for the next input dialogs (a null QString = cancelled); with
    // none left, the dialog is cancelled.
    std::deque<QString> inputAnswers;
    // Answers for the next file dialogs (a null QString = cancelled).
    std::deque<QString> fileAnswers;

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

}  // namespace quorvent::app::testing
