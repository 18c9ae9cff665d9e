// A window in a process of its own, to be killed by tst_edit_log: opens the
// file given (or a new document), types into its pages with real keys, says
// so on its standard output and then waits to be killed.
//   edit_log_child FILE|- WAIT TEXT [TEXT...]
// WAIT "synced": wait until the log has written everything; "typed": only
// until the keys are in.
//   edit_log_child FILE continuous KEY_MS [PAUSE_MS LONGEST_MS]
// Types without a pause, a key every KEY_MS into the first two pages in
// turn (typing_script.h), and prints "key N NS" after the Nth key, NS the
// monotonic clock's nanoseconds; the log's figures as given, else its own.
#include <QApplication>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/Unit1.h"
#include "app/edit_log.h"
#include "typing_script.h"

using namespace quorvent::app;

namespace {

void TypeOnAndOn(TForm1& form, int keyMs) {
    auto* keys = new QTimer(&form);
    keys->setTimerType(Qt::PreciseTimer);
    QObject::connect(keys, &QTimer::timeout, &form, [&form, n = std::size_t{0}]() mutable {
        QTest::keyClick(form.page(testing::PageOfKey(n)), testing::LetterOfKey(n));
        ++n;
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        std::printf("key %zu %lld\n", n,
                    static_cast<long long>(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count()));
        std::fflush(stdout);
    });
    keys->start(keyMs);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc < 4) return 2;
    const std::string file = argv[1];
    const std::string wait = argv[2];
    WindowSettings settings;
    settings.editLog.enabled = true;
    if (wait == "continuous" && argc == 6) {
        settings.editLog.pauseMs = std::atoi(argv[4]);
        settings.editLog.longestMs = std::atoi(argv[5]);
    }
    EditLog::SyncOnTermination();
    TForm1 form(file == "-" ? std::nullopt : std::optional<std::string>(file), settings);
    form.show();
    if (wait == "continuous") {
        if (form.pageCount() < 2) return 2;
        TypeOnAndOn(form, std::atoi(argv[3]));
        return QApplication::exec();
    }
    for (int i = 3; i < argc; ++i) {
        if (i - 3 >= form.pageCount()) form.AddStreamPage(":typed" + std::to_string(i))->setModified(true);
        QTest::keyClicks(form.page(i - 3), QString::fromUtf8(argv[i]));
    }
    if (wait == "synced") QTest::qWait(EditLog::kPauseMs + 700);
    std::printf("%s\n", wait.c_str());
    std::fflush(stdout);
    return QApplication::exec();
}
