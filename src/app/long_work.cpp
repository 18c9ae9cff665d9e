// Progress, repainting and cancel for opens and saves that take a while.
#include "app/long_work.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QObject>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <thread>

namespace quorvent::app {

namespace {

LongWork* g_current = nullptr;
// Most opens and saves are over within a second; a dialog that shows and
// goes in that time only costs them more.
int g_dialogDelayMs = 1000;

// Short work stays as it was, without a single event handled in between;
// longer work lets the window repaint this often.
constexpr qint64 kQuietMs = 100;
constexpr qint64 kEventsEveryMs = 40;

QString Amount(qint64 bytes) {
    if (bytes < 1024 * 1024) return QStringLiteral("%1 KB").arg(bytes / 1024.0, 0, 'f', 0);
    return QStringLiteral("%1 MB").arg(bytes / (1024.0 * 1024.0), 0, 'f', 1);
}

}  // namespace

WorkDialog::WorkDialog(QWidget* parent, bool cancellable) : QProgressDialog(parent), cancellable_(cancellable) {
    setObjectName(QStringLiteral("ProgressDialog1"));
    setAutoClose(false);
    setAutoReset(false);
    setMinimumDuration(0);
    if (cancellable)
        setCancelButtonText(QStringLiteral("キャンセル"));
    else
        setCancelButton(nullptr);
}

void WorkDialog::closeEvent(QCloseEvent* event) {
    if (!cancellable_) {
        event->ignore();
        return;
    }
    QProgressDialog::closeEvent(event);
}

void WorkDialog::reject() {
    if (cancellable_) emit canceled();
}

LongWork::LongWork(QWidget* window, Kind kind, const QString& fileName)
    : window_(window), kind_(kind), fileName_(fileName), outer_(g_current) {
    g_current = this;
    started_.start();
}

LongWork::~LongWork() {
    g_current = outer_;
    delete dialog_.data();
}

LongWork* LongWork::Current() { return g_current; }

int LongWork::DialogDelayMs() { return g_dialogDelayMs; }

void LongWork::SetDialogDelayMs(int ms) { g_dialogDelayMs = ms; }

void LongWork::expect(qint64 more) { total_ = std::max(total_, done_ + more); }

void LongWork::advance(qint64 done) {
    done_ += done;
    Update(false);
}

void LongWork::poll() { Update(false); }

QString LongWork::LabelText() const {
    if (kind_ == Kind::Save) return QStringLiteral("「%1」を保存しています...").arg(fileName_);
    QString text = QStringLiteral("「%1」を開いています...").arg(fileName_);
    if (total_ > 0) text += QStringLiteral("\n%1 / %2").arg(Amount(std::min(done_, total_)), Amount(total_));
    return text;
}

void LongWork::ShowDialog() {
    dialog_ = new WorkDialog(window_, kind_ == Kind::Open);
    dialog_->setWindowTitle(kind_ == Kind::Open ? QStringLiteral("開く") : QStringLiteral("保存"));
    QObject::connect(dialog_.data(), &QProgressDialog::canceled, dialog_.data(), [this] { cancelled_ = true; });
    dialog_->setLabelText(LabelText());
    dialog_->show();
}

void LongWork::Update(bool force) {
    const qint64 now = started_.elapsed();
    const bool showing = !dialog_ && now >= g_dialogDelayMs;
    if (showing) ShowDialog();
    const bool due = force || ((now >= kQuietMs || dialog_) && now - lastEventsMs_ >= kEventsEveryMs);
    // A modal progress dialog repaints at once on each new value, and works
    // of thousands of small steps spent most of their time on that: it
    // changes only as often as the window gets its events.
    if (dialog_ && (due || showing)) {
        // The bar counts in KiB, so a file beyond 2 GiB still fits an int.
        const int maximum = static_cast<int>(std::max<qint64>(total_ / 1024, 1));
        if (dialog_->maximum() != maximum) dialog_->setMaximum(maximum);
        dialog_->setValue(static_cast<int>(std::min<qint64>(done_ / 1024, maximum)));
        dialog_->setLabelText(LabelText());
    }
    if (due) {
        lastEventsMs_ = now;
        QCoreApplication::processEvents();
    }
    if (cancelled_ && kind_ == Kind::Open) throw OpenCancelled();
}

void LongWork::runAside(const std::function<void()>& work) {
    std::exception_ptr error;
    std::atomic<bool> finished{false};
    QObject waker;
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        // Wakes the wait below at once instead of at its next tick; posted
        // while the waker surely still exists, before the wait may end.
        QMetaObject::invokeMethod(
            &waker, [] {}, Qt::QueuedConnection);
        finished.store(true);
    });
    {
        QTimer tick;
        tick.start(static_cast<int>(kEventsEveryMs));
        while (!finished.load()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const qint64 now = started_.elapsed();
            if (!dialog_ && now >= g_dialogDelayMs) {
                ShowDialog();
                if (dialog_) dialog_->setMaximum(0);  // moving to and fro: no count to show
            }
        }
    }
    worker.join();
    if (error) std::rethrow_exception(error);
}

}  // namespace quorvent::app
