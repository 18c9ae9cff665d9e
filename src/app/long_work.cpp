// Work on a worker thread for opens and saves, with progress and cancel.
#include "app/long_work.h"

#include <QCloseEvent>
#include <algorithm>
#include <chrono>

namespace quorvent::app {

namespace {

// Most opens and saves are over within a second; a dialog that shows and
// goes in that time only costs them more.
int g_dialogDelayMs = 1000;
// A wait this short is not seen; a small file is then opened or saved by
// the time the call returns, as a caller would expect.
int g_atOnceMs = 100;
// Work known to be big goes aside at once: waiting would only stall the
// window.
int g_bigAtOnceMs = 0;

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

LongWork::LongWork(QWidget* window, Kind kind, const QString& fileName, Job job)
    : window_(window), kind_(kind), fileName_(fileName), job_(std::move(job)) {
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

int LongWork::DialogDelayMs() { return g_dialogDelayMs; }

void LongWork::SetDialogDelayMs(int ms) { g_dialogDelayMs = ms; }

int LongWork::AtOnceMs() { return g_atOnceMs; }

void LongWork::SetAtOnceMs(int ms, int bigMs) {
    g_atOnceMs = ms;
    g_bigAtOnceMs = bigMs;
}

bool LongWork::start(bool big) {
    started_.start();
    worker_ = std::thread([this] {
        try {
            job_(token_);
        } catch (...) {
            error_ = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            over_ = true;
        }
        ended_.notify_all();
        // Posted to this object: dropped if it is gone by then.
        QMetaObject::invokeMethod(
            this, [this] { Finish(); }, Qt::QueuedConnection);
    });
    std::unique_lock<std::mutex> lock(mutex_);
    if (ended_.wait_for(lock, std::chrono::milliseconds(big ? g_bigAtOnceMs : g_atOnceMs), [this] { return over_; })) {
        lock.unlock();
        worker_.join();
        reported_ = true;
        return true;
    }
    lock.unlock();
    tick_.start();
    return false;
}

void LongWork::rethrow() const {
    if (error_) std::rethrow_exception(error_);
}

void LongWork::Finish() {
    if (reported_) return;
    reported_ = true;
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
    if (!dialog_ && started_.elapsed() >= g_dialogDelayMs) ShowDialog();
    if (!dialog_) return;
    // The bar counts in KiB, so a file beyond 2 GiB still fits an int.
    const qint64 total = token_.total();
    const int maximum = static_cast<int>(std::max<qint64>(total / 1024, 1));
    if (dialog_->maximum() != maximum) dialog_->setMaximum(maximum);
    dialog_->setValue(static_cast<int>(std::min<qint64>(token_.done() / 1024, maximum)));
    dialog_->setLabelText(LabelText());
}

}  // namespace quorvent::app
