// The work on one document: opening it (its pages read, a save a crash cut
// short put right first), saving it in place or under another name, the look
// before writing over another program's changes, reading it again, the disk
// stamps behind those looks, the long work that runs beside the window, and
// the log of what is typed. It decides and gives back results; what it must
// ask, and the busy look, are the window's, reached through SessionHost and
// its signals.
#pragma once

#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/dialogs.h"
#include "app/document.h"
#include "app/edit_log.h"
#include "app/foreign_changes.h"
#include "app/long_work.h"
#include "app/window_settings.h"
#include "platform/result.h"
#include "platform/stream_store.h"

class QWidget;

namespace quorvent::app {

class PageControl;
class TMemo;

// Thrown when a file or stream cannot be opened for loading.
class EFOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Thrown when a text is larger than an editor can hold.
class EInvalidOperation : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The application title, used by captions and the error report.
QString ApplicationTitle();

// The error report's text: the message with a full stop appended when its
// last byte sorts after ".".
QString ErrorReportText(const QString& message);

// Runs a handler as the event loop would: the report's text of an error
// that leaves it, or nothing when it ends well.
std::optional<QString> FailureOf(const std::function<void()>& handler);

// What the session asks of the window that shows it.
struct SessionHost {
    // A question or a report; the user's answer.
    std::function<MessageButton(const MessageRequest& request)> ask;
    // An editor for a page, as the window shows its pages (font, wrap,
    // zoom); the session gives it its bytes.
    std::function<TMemo*(const std::string& caption)> newEditor;
    // The edit log's own questions and bars.
    EditLogHost editLog;
};

class Session : public QObject {
    Q_OBJECT
public:
    // window: its parent, and the parent of the long work's dialog.
    // Every look at the disk goes through store, which outlives the session.
    Session(QWidget& window, const WindowSettings& settings, SessionHost host,
            platform::StreamStore& store = platform::SystemStreamStore());
    // A work still running ends first (it reads or writes the pages), then
    // the log, while the pages it looks at are still there. The window that
    // owns it ends it before its pages go.
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // The view of the document's pages, made by the window over document().
    void attach(PageControl& pages);

    Document& document() { return document_; }
    const Document& document() const { return document_; }
    // The file's own name, as the first page's caption shows it.
    std::string FileNamePartOf(const std::string& path) const;
    const std::string& fileName() const { return document_.path(); }
    DiskStamps& stamps() { return document_.stamps(); }
    platform::StreamStore& store() const { return store_; }
    EditLog* editLog() const { return editLog_; }
    const WindowSettings& settings() const { return settings_; }
    QWidget& window() const { return window_; }

    // Pages.
    int pageCount() const;
    TMemo* page(int index) const;
    // The page an editor shows, or -1.
    int indexOf(const TMemo* editor) const;
    TMemo* addStreamPage(const std::string& name);
    void removePage(int index);
    void setActivePage(int index);
    void clearPages();
    bool isModified() const;
    bool streamPageExists(const std::string& name) const;
    void deleteStream(const std::string& name);
    void setFileName(const std::string& path);

    // While an open or a save runs on a worker, or an open's pages are
    // still being made.
    bool busy() const { return busy_; }
    // An open running is cancelled; a save runs to its end.
    void cancelOpen();

    // A file that is no regular file, or past what an editor takes, could
    // never be loaded: thrown before the document is given up for it.
    static void RefuseUnloadable(const std::string& path, platform::StreamStore& store);
    // Whether the volume of path holds named streams (false when that
    // cannot be told).
    bool holdsStreams(const std::string& path) const;

    void newDocument();
    // True when the file was opened, or its opening goes on (busy()).
    bool open(const std::string& path);
    // Writes the document to dest, asking first where the user must; next
    // runs once it is saved (at once or when the work ends), never when it
    // is not.
    void saveTo(const std::string& dest, std::function<void()> next);
    // A copy to another file is refused while the streams could not be
    // listed; says so, and gives back whether it was refused.
    bool refuseCopy();
    // Reads again what another program changed, asking before what was
    // typed is lost.
    void reload();
    // Pages whose streams are no longer on disk as they last had them (the
    // file replaced or deleted, a stream deleted) count as modified from
    // now on; gives back whether any page is such a page. What is gone is
    // `known` (the change bar's look), or looked for now: the file itself,
    // and unless only the file is looked at, each named stream too.
    enum class Look { FileOnly, EveryStream };
    bool markPagesOffDisk(const std::vector<ForeignChange>* known, Look look = Look::EveryStream);
    // A page was read again in another character code: reason is why its
    // bytes would not come back the same (empty when they would).
    void rereadInCode(int index, const QString& reason);
    // Runs a handler as the event loop would: an error that leaves it is
    // reported through the host instead of reaching Qt.
    void run(const std::function<void()>& handler);

signals:
    // The document's path was set (an open, a save under another name, a
    // new document).
    void fileNameChanged(const std::string& path);
    // The pages went, and with them what was said of the last file.
    void pagesCleared();
    // The file's named streams could not be listed: short, and whole.
    void listingFailed(const QString& brief, const QString& whole);
    // The stamps were taken anew: the watch for outside changes starts over.
    void stampsTaken();
    // Pages were read again: what is still changed on disk is to be looked at.
    void reloaded();
    // The busy look goes on or off.
    void busyChanged(bool busy);
    // Idle again, after every open, save and reload, however short.
    void workFinished();

private:
    struct ReadJob;
    struct SaveJob;
    struct PagesToMake;

    MessageButton Ask(MessageKind kind, const QString& title, const QString& text, int buttons,
                      const QString& details = QString()) const;
    std::string CaptionFor(const std::string& streamName) const;
    TMemo* NewEditor(const std::string& caption);
    TMemo* MakeEditor(PendingPage& pending);
    int AddPendingPage(const std::string& name);
    void RunWork(LongWork::Kind kind, const QString& name, LongWork::Job job, bool big,
                 std::function<void(bool cancelled)> done);
    void WorkOver(const std::function<void()>& then);
    void BeginBusy();
    void EndBusy();
    void MakePages(PagesToMake& pages, std::size_t upTo);
    std::shared_ptr<ReadJob> PlanRead(std::vector<StreamRead> reads);
    void ReadPages(const std::shared_ptr<ReadJob>& job, const std::string& file,
                   std::function<void(bool cancelled)> done);
    // Gives each page what was read for it, up to the first failure (thrown)
    // or the first stream not reached; new pages past keepUpTo that were
    // not read go again. The job's reads are spent (emptied) by it.
    void ApplyReads(ReadJob& job, const std::string& file, int keepUpTo, std::vector<std::string>* applied);
    bool UnreadableCanBeCopied();
    std::shared_ptr<SaveJob> PlanWrites(const std::string& dest);
    // The pages written: what they remember, the failures' report, the
    // file name. False when a page failed.
    bool FinishSave(SaveJob& job, const std::string& dest, const DiskStamps::Before& before);
    qint64 PageAmount(int index) const;
    std::uint64_t SizeOnDisk(const std::string& streamName) const;
    void MarkReadOnly(int index, const QString& reason);
    void MarkUnreadable(int index, const StreamRead& read);
    void MarkReadable(int index);
    // The tab's tooltip, whenever the page's state changes: why the page is
    // read-only, or that its stream is not on disk.
    void ShowPageState(int index);
    static void GreyOut(TMemo* editor);
    // Puts back what a save cut short by a crash left in the file, and says so.
    void RecoverInterruptedSaves(const std::string& path);
    bool MayOverwrite(const std::string& dest);
    void RememberDisk(const std::string& file, std::int64_t since);
    void RememberReloaded(const std::string& file, const std::vector<std::string>& streams, std::int64_t since);
    void AfterOwnWrite(const std::string& dest, const DiskStamps::Before& before, const std::vector<int>& written,
                       bool failed);
    QString ListingFailureText() const;

    QWidget& window_;
    const WindowSettings settings_;
    const SessionHost host_;
    platform::StreamStore& store_;
    Document document_;
    DiskStamps& stamps_ = document_.stamps();
    PageControl* pages_ = nullptr;
    EditLog* editLog_ = nullptr;
    // Why the open file's named streams could not be listed: its pages may
    // miss some, so it is never saved as a copy.
    std::optional<platform::Error> listingFailed_;
    // The open or save running aside, while the window is busy.
    std::unique_ptr<LongWork> work_;
    // The pages of an open still being made, a slice at a time.
    std::shared_ptr<PagesToMake> pagesToMake_;
    // From BeginBusy to EndBusy: the one answer to busy().
    bool busy_ = false;
    // What waits for the end of the work going on.
    std::vector<std::function<void()>> whenIdle_;
};

}  // namespace quorvent::app
