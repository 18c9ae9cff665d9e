// The program block: start the application, make the main window, run.
#include <QApplication>
#include <QIcon>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/command_line.h"
#include "app/dialogs.h"
#include "app/display_guard.h"
#include "app/edit_log.h"
#include "app/save_report.h"
#include "app/translation.h"
#include "platform/process.h"
#include "platform/state_folder.h"

namespace {

int Print(const std::string& text) {
    if (std::fputs(text.c_str(), stdout) == EOF || std::fflush(stdout) != 0) {
        std::perror("quorvent: standard output");
        return 1;
    }
    return 0;
}

int Answer(const quorvent::app::StartRequest& request) {
    using quorvent::app::StartAction;
    if (request.action == StartAction::UnknownOption) {
        std::fputs(quorvent::app::UnknownOptionText(request.option).c_str(), stderr);
        return 2;
    }
    if (request.action == StartAction::Help) return Print(quorvent::app::HelpText(QUORVENT_VERSION));
    return Print(quorvent::app::VersionText(QUORVENT_VERSION));
}

QIcon ApplicationIcon() {
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    return icon;
}

}  // namespace

int main(int argc, char** given) {
    using namespace quorvent::app;
    const quorvent::platform::ProcessScope process;
    // Paths from the command line in the form the platform's paths take:
    // on Windows not the code page's best fit of them.
    std::vector<std::string> named = quorvent::platform::ProgramArguments(argc, given);
    std::vector<char*> pointers;
    for (std::string& argument : named) pointers.push_back(argument.data());
    pointers.push_back(nullptr);
    char** argv = pointers.data();

    const int optionsEnd = OptionsEnd(argc, argv);
    const std::vector<std::string> fromOptionsEnd(argv + optionsEnd, argv + argc);
    // Help, version and unknown long options answer before Qt looks for a
    // display; a word with one "-" may be one of Qt's options until Qt has
    // taken those out.
    if (optionsEnd > 1) {
        const StartRequest early = ReadArguments({argv[1]});
        if (early.action == StartAction::Help || early.action == StartAction::Version ||
            (early.action == StartAction::UnknownOption && IsLongOption(early.option)))
            return Answer(early);
    }

    int qtArgc = optionsEnd;
    std::optional<DisplayGuard> displayGuard(std::in_place);
    QApplication application(qtArgc, argv);
    displayGuard.reset();
    QApplication::setApplicationName(ApplicationTitle());
    QApplication::setApplicationVersion(QStringLiteral(QUORVENT_VERSION));
    // Task bars match the window to its menu entry by the desktop file name
    // (Wayland, KDE) and by the window class, which Qt takes from the
    // application name.
    QGuiApplication::setDesktopFileName(QStringLiteral(QUORVENT_APP_ID));
    QApplication::setWindowIcon(ApplicationIcon());
    // Without the catalogue Qt's own texts stay English; the program works
    // the same, so there is nothing to tell the user.
    InstallQtTranslation(application, QtTranslationsFolder());

    // Qt has taken its own options out of argv by now.
    std::vector<std::string> arguments(argv + 1, argv + qtArgc);
    arguments.insert(arguments.end(), fromOptionsEnd.begin(), fromOptionsEnd.end());
    const StartRequest request = ReadArguments(arguments);
    if (request.action != StartAction::Run) return Answer(request);

    WindowSettings settings;
    settings.editLog.enabled = true;
    settings.keepSettings = true;
    EditLog::SyncOnTermination();
    TForm1 form(request.file, TForm1::Start::WhenShown, settings);
    form.show();
    // Checked at every start; what the check found is told once the window is up.
    if (const std::optional<quorvent::platform::StateFolderNotice> notice = quorvent::platform::CheckStateFolder()) {
        const bool refused = notice->kind == quorvent::platform::StateFolderNotice::Kind::Refused;
        QTimer::singleShot(0, &form, [&form, text = StateFolderMessage(*notice), refused] {
            Dialogs().message(&form, {refused ? MessageKind::Warning : MessageKind::Information,
                                      refused ? QStringLiteral("警告") : QStringLiteral("情報"), text, ButtonOk});
        });
    }
    return QApplication::exec();
}
