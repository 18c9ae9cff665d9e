// How a benchmark child waits for the window.
#include "waiting.h"

#include <QCoreApplication>
#include <QTimer>

#include "app/Unit1.h"

namespace quorvent::bench {

// Times spans on the steady clock, and pumps Qt events until a zero timer fires or the form is no
// longer busy.
long long Since(Clock::time_point from) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - from).count();
}

void WaitIdle() {
    bool idle = false;
    // The timer writes to a local, so the loop below must not leave before it fires.
    QTimer::singleShot(0, [&idle] { idle = true; });
    while (!idle) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents();
}

void WaitForWork(const app::TForm1& form) {
    while (form.busy()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    WaitIdle();
}

}  // namespace quorvent::bench
