// The program block: start the application, make the main window, run.
#include <QApplication>
#include <optional>
#include <string>

#include "app/Unit1.h"
#include "platform/process.h"

int main(int argc, char** argv) {
    const quorvent::platform::ProcessScope process;
    QApplication application(argc, argv);
    QApplication::setApplicationName(quorvent::app::ApplicationTitle());

    // Qt has taken its own options out of argv by now.
    std::optional<std::string> firstArgument;
    if (argc > 1) firstArgument = std::string(argv[1]);

    quorvent::app::TForm1 form(firstArgument, quorvent::app::TForm1::Start::WhenShown);
    form.show();
    return QApplication::exec();
}
