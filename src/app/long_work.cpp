// Work on a worker thread for opens and saves, with progress and cancel.
#include "app/long_work.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <algorithm>
#include <chrono>

namespace quorvent::app {

namespace {

// How often the dialog is brought up to date: a modal progress dialog
// repaints at once on each new value.
constexpr int kTickMs = 40;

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

LongWork::LongWork(QWidget* window, Kind kind, const QString& fileName, Job job, const WorkTimings& timings)
    : window_(window), kind_(kind), fileName_(fileName), job_(std::move(job)), timings_(timings) {
    tick_.setInterval(kTickMs);
    connect(&tick_, &QTimer::timeout, this, [this] { Tick(); });
}

LongWork::~LongWork() {
    if (worker_.joinable()) {
        token_.cancel();
        worker_.join();
    }
    delete dialog_.data();
}

bool LongWork::start(bool big) {
    started_.start();
    worker_ = std::thread([this] {
        try {
            job_(token_);
        } catch (...) {
            error_ = std::current_exception();
        }
        // The one report of the end, posted before the wait below can see
        // it: dropped if this object is gone by then.
        QMetaObject::invokeMethod(
            this, [this] { Finish(); }, Qt::QueuedConnection);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            over_ = true;
        }
        ended_.notify_all();
    });
    std::unique_lock<std::mutex> lock(mutex_);
    const int waitMs = big ? timings_.bigAtOnceMs : timings_.atOnceMs;
    // No wait is aside whatever the job's speed: work that fails at once
    // would otherwise end inline or not as the threads happen to run.
    if (waitMs <= 0 || !ended_.wait_for(lock, std::chrono::milliseconds(waitMs), [this] { return over_; })) {
        lock.unlock();
        tick_.start();
        return true;
    }
    lock.unlock();
    // Over already: its report is taken now rather than in its turn, the
    // same report by the same way, before the caller goes on.
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    return false;
}

void LongWork::rethrow() const {
    if (error_) std::rethrow_exception(error_);
}

void LongWork::Finish() {
    worker_.join();
    tick_.stop();
    delete dialog_.data();
    emit finished();
}

QString LongWork::LabelText() const {
    if (kind_ == Kind::Save) return QStringLiteral("「%1」を保存しています...").arg(fileName_);
    QString text = QStringLiteral("「%1」を開いています...").arg(fileName_);
    const qint64 total = token_.total();
    if (total > 0) text += QStringLiteral("\n%1 / %2").arg(Amount(std::min(token_.done(), total)), Amount(total));
    return text;
}

void LongWork::ShowDialog() {
    dialog_ = new WorkDialog(window_, kind_ == Kind::Open);
    dialog_->setWindowTitle(kind_ == Kind::Open ? QStringLiteral("開く") : QStringLiteral("保存"));
    connect(dialog_.data(), &QProgressDialog::canceled, this, [this] { token_.cancel(); });
    dialog_->setLabelText(LabelText());
    dialog_->show();
}

void LongWork::Tick() {
    if (!dialog_ && started_.elapsed() >= timings_.dialogDelayMs) ShowDialog();
    if (!dialog_) return;
    // The bar counts in KiB, so a file beyond 2 GiB still fits an int.
    const qint64 total = token_.total();
    const int maximum = static_cast<int>(std::max<qint64>(total / 1024, 1));
    if (dialog_->maximum() != maximum) dialog_->setMaximum(maximum);
    dialog_->setValue(static_cast<int>(std::min<qint64>(token_.done() / 1024, maximum)));
    dialog_->setLabelText(LabelText());
}

}  // namespace quorvent::app
