// A window in a process of its own, to be killed by tst_edit_log: opens the
// file given (or a new document), types into its pages with real keys, says
// so on its standard output and then waits to be killed.
//   edit_log_child FILE|- WAIT TEXT [TEXT...]
// WAIT "synced": wait until the log has written everything; "typed": only
// until the keys are in.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <string>

#include "app/Unit1.h"
#include "app/edit_log.h"

using namespace quorvent::app;

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 4) return 2;
    EditLog::SetEnabled(true);
    EditLog::SyncOnTermination();
    const std::string file = argv[1];
    TForm1 form(file == "-" ? std::nullopt : std::optional<std::string>(file));
    form.show();
    for (int i = 3; i < argc; ++i) {
        if (i - 3 >= form.pageCount()) form.AddStreamPage(":typed" + std::to_string(i))->setModified(true);
        QTest::keyClicks(form.page(i - 3), QString::fromUtf8(argv[i]));
    }
    if (std::string(argv[2]) == "synced") QTest::qWait(EditLog::kPauseMs + 700);
    std::printf("%s\n", argv[2]);
    std::fflush(stdout);
    return QApplication::exec();
}
