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
#include "app/window_settings.h"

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
    LongWork(QWidget* window, Kind kind, const QString& fileName, Job job, const WorkTimings& timings);
    // A job still running is cancelled and waited for: a save always ends
    // as it would have.
    ~LongWork() override;
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

    // Starts the job and waits for it a moment (atOnceMs; big work, known
    // to take longer, bigAtOnceMs), without running any event. Its end is
    // always told by finished(), which the worker posts once it is over:
    // a job that ended within the wait has that report delivered before
    // start returns (no other event runs meanwhile), so short work is over
    // when its call is; otherwise (and always with a wait of 0) the event
    // loop brings it. True when the job goes on after the call.
    bool start(bool big);
    // An exception the job let out, thrown again here.
    void rethrow() const;

    void cancel() { token_.cancel(); }
    bool cancelled() const { return token_.cancelled(); }
    Kind kind() const { return kind_; }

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
    WorkTimings timings_;
    WorkToken token_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable ended_;
    bool over_ = false;  // under mutex_
    std::exception_ptr error_;
    QElapsedTimer started_;
    QTimer tick_;
    QPointer<WorkDialog> dialog_;
};

}  // namespace quorvent::app
