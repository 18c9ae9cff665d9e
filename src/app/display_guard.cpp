/*
 * Holds back Qt's messages while a DisplayGuard lives, so that a failure to start on a display
 * prints one clear text. The constructor installs Hold, which queues each message; the destructor
 * puts the earlier handler back and sends the queue on in order. A fatal message in between ends
 * the process with status 1 and drops the queue. The queue and the earlier handler are globals, so
 * two guards must not overlap.
 */
#include "app/display_guard.h"

#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

namespace quorvent::app {

namespace {

// The category is copied because the message context holds just a pointer to it.
struct HeldMessage {
    QtMsgType type;
    QString category;
    QString text;
};

QtMessageHandler previousHandler = nullptr;
std::vector<HeldMessage>* heldMessages = nullptr;

void Hold(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt's abort() follows this handler; its advice to reinstall is wrong
        // here, and the messages held mostly repeat that no plugin loaded.
        const std::string message =
            NoDisplayText(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("QT_QPA_PLATFORM"));
        std::fputs(message.c_str(), stderr);
        // _Exit runs no destructors and need not flush streams, so the text is flushed first.
        std::fflush(stderr);
        std::_Exit(1);
    }
    heldMessages->push_back({type, QString::fromUtf8(context.category ? context.category : ""), text});
}

bool IsSet(const char* value) { return value != nullptr && *value != '\0'; }

}  // namespace

DisplayGuard::DisplayGuard() {
    // The queue must exist before Hold is installed, since Hold uses it without a check.
    heldMessages = new std::vector<HeldMessage>;
    previousHandler = qInstallMessageHandler(Hold);
}

DisplayGuard::~DisplayGuard() {
    // The earlier handler goes back first; otherwise the messages sent below would come back to
    // Hold, whose queue is gone by then.
    qInstallMessageHandler(previousHandler);
    const std::vector<HeldMessage> held = std::move(*heldMessages);
    delete heldMessages;
    heldMessages = nullptr;
    for (const HeldMessage& message : held) {
        // The context keeps only a pointer, so the bytes need a named variable that outlives the
        // call.
        const QByteArray category = message.category.toUtf8();
        const QMessageLogContext context(nullptr, 0, nullptr, category.isEmpty() ? nullptr : category.constData());
        qt_message_output(message.type, context, message.text);
    }
}

std::string NoDisplayText(const char* display, const char* waylandDisplay, const char* platform) {
    std::string settings;
    const auto add = [&settings](const char* name, const char* value) {
        // Unset and empty variables are both left out. DISPLAY as :0 and QT_QPA_PLATFORM as xcb
        // give "DISPLAY=:0, QT_QPA_PLATFORM=xcb".
        if (!IsSet(value)) return;
        if (!settings.empty()) settings += ", ";
        settings += std::string(name) + "=" + value;
    };
    add("DISPLAY", display);
    add("WAYLAND_DISPLAY", waylandDisplay);
    add("QT_QPA_PLATFORM", platform);
    if (settings.empty()) {
        return "quorvent: ウィンドウを表示する画面がありません。DISPLAY も WAYLAND_DISPLAY も設定されていません。\n"
               "quorvent: no display to show the window on: neither DISPLAY nor WAYLAND_DISPLAY is set.\n";
    }
    return "quorvent: 画面に接続できません (" + settings +
           ")。\n"
           "quorvent: cannot connect to the display (" +
           settings + ").\n";
}

}  // namespace quorvent::app
