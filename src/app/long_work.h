// An open or a save that may take a while: its work runs on a worker thread
// and reports its end by a signal, the window's thread going on with its
// events meanwhile; after about a second a progress dialog tells what is
// being done and how far it is. An open can be cancelled.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <QTimer>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

#include "app/document.h"

class QWidget;

namespace quorvent::app {

// The dialog itself. Closing it by its close box or Esc is the same as its
// cancel button; a save has none and cannot be stopped that way.
class WorkDialog : public QProgressDialog {
    Q_OBJECT
public:
    WorkDialog(QWidget* parent, bool cancellable);

protected:
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

private:
    bool cancellable_;
};

class LongWork : public QObject {
    Q_OBJECT
public:
    enum class Kind { Open, Save };
    using Job = std::function<void(WorkToken&)>;

    // window: the dialog's parent. The job must touch no widget.
    LongWork(QWidget* window, Kind kind, const QString& fileName, Job job);
    // A job still running is cancelled and waited for: a save always ends
    // as it would have.
    ~LongWork() override;
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

    // Starts the job and waits for it a moment (AtOnceMs; big work, known
    // to take longer, not at all), without running any event. True when it
    // ended in that time: finished() never comes then. Otherwise finished()
    // comes once it has ended.
    bool start(bool big);
    // An exception the job let out, thrown again here.
    void rethrow() const;

    void cancel() { token_.cancel(); }
    bool cancelled() const { return token_.cancelled(); }
    Kind kind() const { return kind_; }

    // How long a work runs before its dialog shows; tests shorten it.
    static int DialogDelayMs();
    static void SetDialogDelayMs(int ms);
    // How long a call waits for its work before the window goes on without
    // it. Short work is thus over when the call returns; tests that look at
    // the window right after a call lengthen it, tests of long work make it 0.
    static int AtOnceMs();
    static void SetAtOnceMs(int ms, int bigMs);

signals:
    void finished();

private:
    void Tick();
    void Finish();
    void ShowDialog();
    QString LabelText() const;

    QWidget* window_;
    Kind kind_;
    QString fileName_;
    Job job_;
    WorkToken token_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;  // under mutex_
    bool reported_ = false;
    std::exception_ptr error_;
    QElapsedTimer started_;
    QTimer tick_;
    QPointer<WorkDialog> dialog_;
};

}  // namespace quorvent::app
