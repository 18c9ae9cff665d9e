// An open or a save that may take a while: the window keeps repainting and
// hears its close box, and after about a second a progress dialog
// tells what is being done and how far it is. An open can be cancelled.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QProgressDialog>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <stdexcept>

class QWidget;

namespace quorvent::app {

// Thrown out of an open's step once the user has cancelled it.
class OpenCancelled : public std::runtime_error {
public:
    OpenCancelled() : std::runtime_error("cancelled") {}
};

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

class LongWork {
public:
    enum class Kind { Open, Save };

    // window: the main window, whose input is held back while the work runs.
    LongWork(QWidget* window, Kind kind, const QString& fileName);
    ~LongWork();
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;

    // The whole work is at least more than what is done so far (bytes or
    // characters); told as soon as it is known.
    void expect(qint64 more);
    // done more of it. May handle pending events; throws OpenCancelled when
    // an open was cancelled.
    void advance(qint64 done);
    // Lets the window repaint without counting any progress.
    void poll();

    // Runs work on another thread while this one keeps the window alive;
    // its exception, if any, is thrown here. The work must touch no widget.
    void runAside(const std::function<void()>& work);

    // Stops an open at its next step (a close of the window asks for this).
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_.load(); }
    Kind kind() const { return kind_; }

    // The work running now, if any.
    static LongWork* Current();

    // How long a work runs before its dialog shows; tests shorten it.
    static int DialogDelayMs();
    static void SetDialogDelayMs(int ms);

private:
    void Update(bool force);
    void ShowDialog();
    QString LabelText() const;

    QWidget* window_;
    Kind kind_;
    QString fileName_;
    qint64 total_ = 0;
    qint64 done_ = 0;
    // Asked from the worker of runAside too.
    std::atomic<bool> cancelled_{false};
    QElapsedTimer started_;
    qint64 lastEventsMs_ = 0;
    QPointer<WorkDialog> dialog_;
    LongWork* outer_;
};

}  // namespace quorvent::app
