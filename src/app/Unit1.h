// The main window: the document's pages, menus and every operation on them.
#pragma once

#include <QMainWindow>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/save_report.h"
#include "core/byte_source.h"
#include "platform/result.h"

#include "app/document.h"
#include "app/foreign_changes.h"
#include "app/kept_settings.h"
#include "app/long_work.h"
#include "app/page_content.h"
#include "app/page_control.h"
#include "app/page_editor.h"
#include "app/window_settings.h"

class QAction;
class QFileDialog;
class QMenu;
class QMenuBar;
class QStatusBar;
class QTabWidget;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QSessionManager;

namespace quorvent::app {

class ChangeBar;
class FindBar;
class FindResults;
class EditLog;
struct EditLogHost;
class StatusLine;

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

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    // firstArgument: the first command-line argument as the system gave its
    // bytes, if there was one. settings: how this window works, for good.
    explicit TForm1(std::optional<std::string> firstArgument, const WindowSettings& settings = {},
                    QWidget* parent = nullptr);
    // When: Now starts the document inside the constructor; WhenShown once
    // the window has first been shown, so that a big file on the command
    // line does not keep the window from appearing; Restoring as Now, for
    // a window made to take pages the edit log gives back, which offers no
    // edits left behind itself.
    enum class Start { Now, WhenShown, Restoring };
    TForm1(std::optional<std::string> firstArgument, Start when, const WindowSettings& settings = {},
           QWidget* parent = nullptr);
    ~TForm1() override;

    QMenuBar* MainMenu1 = nullptr;
    QMenu* File1 = nullptr;
    QAction* New1 = nullptr;
    QAction* Open1 = nullptr;
    QAction* Save1 = nullptr;
    QAction* SaveAs1 = nullptr;
    QAction* Exit1 = nullptr;
    QAction* N1 = nullptr;
    // The files last opened or saved; filled as the File menu opens.
    QMenu* Recent1 = nullptr;
    QMenu* Edit1 = nullptr;
    QAction* Undo1 = nullptr;
    QAction* Redo1 = nullptr;
    QAction* Cut1 = nullptr;
    QAction* Copy1 = nullptr;
    QAction* Paste1 = nullptr;
    QAction* N3 = nullptr;
    QAction* N5 = nullptr;
    PageControl* PageControl1 = nullptr;
    PageControl* Pages = nullptr;  // the same
    QStatusBar* StatusBar1 = nullptr;
    QMenu* mn_Stream0 = nullptr;
    QAction* mn_StreamAdd1 = nullptr;
    QAction* mn_StreamDel1 = nullptr;
    // Made on first use; null until then.
    QFileDialog* OpenDialog1 = nullptr;
    QFileDialog* SaveDialog1 = nullptr;
    QAction* mn_SelectAll1 = nullptr;
    QAction* N2 = nullptr;
    QAction* mn_NextStream1 = nullptr;
    QAction* mn_PrevStream1 = nullptr;
    // The View menu: how pages are shown.
    QMenu* View1 = nullptr;
    QAction* WordWrap1 = nullptr;
    QAction* HexView1 = nullptr;
    QAction* LineNumbers1 = nullptr;
    QAction* ShowBlanks1 = nullptr;
    // Finding, in the Edit menu; zoom, in the View menu.
    QAction* N4 = nullptr;
    QAction* Find1 = nullptr;
    QAction* Replace1 = nullptr;
    QAction* FindNext1 = nullptr;
    QAction* FindPrev1 = nullptr;
    QAction* FindInStreams1 = nullptr;
    QAction* N6 = nullptr;
    QAction* GoToLine1 = nullptr;
    QAction* N7 = nullptr;
    QAction* ZoomIn1 = nullptr;
    QAction* ZoomOut1 = nullptr;
    QAction* ZoomReset1 = nullptr;
    QAction* N8 = nullptr;
    QAction* Font1 = nullptr;
    // The Help menu.
    QMenu* Help1 = nullptr;
    QAction* About1 = nullptr;
    FindBar* FindBar1 = nullptr;
    FindResults* FindResults1 = nullptr;
    StatusLine* StatusLine1 = nullptr;
    // Above the pages while another program has changed the open file.
    ChangeBar* ChangeBar1 = nullptr;

    // What the window has typed and not saved, kept on disk as it goes.
    EditLog* editLog() const { return editLog_; }
    // The bar that says another window is editing the file; null until
    // first shown.
    QLabel* otherWindowBar() const { return otherWindowBar_; }
    // The bar that says what is typed is not being kept, and why; null
    // until first shown.
    QLabel* keepingBar() const { return keepingBar_; }
    // What the window was made with; a window it makes gets the same.
    const WindowSettings& settings() const { return settings_; }

    // The document, for callers and tests.
    const std::string& fileName() const { return FFileName; }
    int pageCount() const;
    TMemo* page(int index) const;
    TMemo* activePage() const;

    // While an open or a save runs on a worker, or an open's pages are
    // still being made: the window repaints and answers, but takes no edit
    // and starts no command. workFinished() comes once it is idle again,
    // after every open, save and reload, however short.
    bool busy() const { return busy_; }

    // Document operations. Work that outlasts a moment (AtOnceMs in
    // long_work.h) or is known to be big goes on after the call returns,
    // the window busy meanwhile.
    void SetFileName(const std::string& path);
    TMemo* AddStreamPage(const std::string& name);
    void ClearPages();
    bool IsModified() const;
    // The modified pages by name, for the question before they are lost.
    QString ModifiedPagesText() const;
    bool StreamPageExists(const std::string& name) const;
    void NewDocument();
    // True when the file was opened, or its opening goes on (busy()); a
    // cancelled opening leaves a new document.
    bool OpenDocument(const std::string& path);
    // True when saved by the time they return; false when not saved, or
    // when the save goes on (busy()).
    bool SaveDocumentTo(const std::string& dest);
    bool SaveDocument();
    bool SaveDocumentAs();
    // True when the caller may go on at once: nothing to save, the changes
    // given up, or saved. A save that goes on makes it false.
    bool QuerySave();
    // The same, going on with next once the changes are saved or given up,
    // at once or when the save ends; never when the user cancels or the
    // save fails.
    using Next = std::function<void()>;
    void QuerySave(Next next);
    void SaveDocument(Next next);
    void SaveDocumentAs(Next next);
    void SaveDocumentTo(const std::string& dest, Next next);
    void DeleteStream(const std::string& name);
    bool IsValidStreamName(const std::string& bareName) const;
    static bool IsReservedStream(const std::string& streamName);
    static bool IsNTFSDrive(const std::string& path);

    // Menu and window event handlers.
    void File1Click();
    void New1Click();
    void Open1Click();
    void Save1Click();
    void SaveAs1Click();
    void Exit1Click();
    // An item of Recent1: the file it names, as its text shows it.
    void RecentFileClick(const QString& path);
    void Undo1Click();
    void Redo1Click();
    void Cut1Click();
    void Copy1Click();
    void Paste1Click();
    void mn_SelectAll1Click();
    void mn_Stream0Click();
    void mn_StreamAdd1Click();
    void mn_StreamDel1Click();
    void mn_NextStream1Click();
    void mn_PrevStream1Click();
    void View1Click();
    void WordWrap1Click();
    void HexView1Click();
    void LineNumbers1Click();
    void ShowBlanks1Click();
    void Find1Click();
    void Replace1Click();
    void FindNext1Click();
    void FindPrev1Click();
    void FindInStreams1Click();
    void GoToLine1Click();
    void ZoomIn1Click();
    void ZoomOut1Click();
    void ZoomReset1Click();
    void Font1Click();
    void About1Click();
    bool FormCloseQuery();
    // A drop of files, first one first.
    void WMDropFiles(const QStringList& localFiles);

    // Runs a handler as the event loop would: an error that leaves it is
    // shown in the application's error report instead of reaching Qt.
    void RunHandler(const std::function<void()>& handler);

signals:
    void workFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void CreateComponents();
    void CreateMenus();
    QFileDialog* OpenDialog();
    QFileDialog* SaveDialog();
    void RunMember(void (TForm1::*handler)());
    void FormCreate(const std::optional<std::string>& firstArgument);
    // What the edit log asks of the window.
    EditLogHost EditLogCalls();
    void ShowOtherWindowBar(bool show);
    // reason empty: the typing is kept again, the bar goes.
    void ShowKeepingBar(const QString& reason);
    QLabel* MakeBar(const QString& name, const QString& text);
    std::string CaptionFor(const std::string& streamName) const;
    TMemo* NewEditor(const std::string& caption);
    TMemo* MakeEditor(PendingPage& pending);
    int AddPendingPage(const std::string& name);
    // Long work: done runs from the work's report of its end, with the
    // window busy until then if the work goes on past the call.
    void RunWork(LongWork::Kind kind, const QString& name, LongWork::Job job, bool big,
                 std::function<void(bool cancelled)> done);
    // The end of every work: the busy look goes, then runs, and once
    // nothing keeps the window busy any more, workFinished() and a close
    // asked for meanwhile.
    void WorkOver(const std::function<void()>& then);
    void BeginBusy();
    void EndBusy();
    static bool RanAtOnce(const std::function<void(Next)>& step, Next later = {});
    struct ReadJob;
    struct SaveJob;
    struct PagesToMake;
    // Makes the pages up to upTo, the tab strip in one batch until all are made.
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
    // Pages whose streams are no longer on disk as they last had them (the
    // file replaced or deleted, a stream deleted) count as modified from
    // now on; gives back whether any page is such a page. What is gone is
    // `known` (the change bar's look), or looked for now: the file itself,
    // and unless only the file is looked at, each named stream too.
    enum class Look { FileOnly, EveryStream };
    bool MarkPagesOffDisk(const std::vector<ForeignChange>* known, Look look = Look::EveryStream);
    // The tab's tooltip: why the page is read-only, or that its stream is
    // not on disk.
    void ShowPageState(int index);
    static void GreyOut(TMemo* editor);
    // Puts back what a save cut short by a crash left in the file, and says so.
    void RecoverInterruptedSaves(const std::string& path);
    void RemovePage(int index);
    // Changes on disk behind the window's back: the question before a save
    // writes over them, the stamps kept after reading and writing, and the
    // bar's reload.
    bool MayOverwrite(const std::string& dest);
    void RememberDisk(const std::string& file, std::int64_t since);
    void RememberReloaded(const std::string& file, const std::vector<std::string>& streams, std::int64_t since);
    void AfterOwnWrite(const std::string& dest, const DiskStamps::Before& before, const std::vector<int>& written,
                       bool failed);
    void ReloadFromDisk();
    void SayNotADocument(const std::string& path);
    QAction* ShortcutItem(const QKeyEvent* event) const;
    void RunShortcut(QAction* item);
    void CommitData(QSessionManager& manager);
    QsciScintilla* ActiveEditControl() const;
    QLineEdit* ActiveLineEdit() const;
    void ApplyZoom();
    void FillRecentMenu();
    void RestoreKeptSettings();
    KeptValues ViewValues() const;
    // A kept setting changed: written a moment later.
    void KeepSoon();
    void RememberRecent(const std::string& path);
    void SetActivePage(int index);
    std::string FileNamePartOf(const std::string& path) const;

    const WindowSettings settings_;
    // The document the window shows; its path is the window's file name.
    Document document_;
    const std::string& FFileName = document_.path();
    DiskStamps& stamps_ = document_.stamps();
    EditLog* editLog_ = nullptr;
    QLabel* otherWindowBar_ = nullptr;
    QLabel* keepingBar_ = nullptr;
    // Whether a window without a document offers the edits a window that
    // died left.
    bool offersLeftEdits_ = true;
    // Why the open file's named streams could not be listed: its pages may
    // miss some, so it is never saved as a copy.
    std::optional<platform::Error> listingFailed_;
    QString ListingFailureText() const;
    void SayCopyRefused();
    std::optional<std::optional<std::string>> startWhenShown_;
    // The open or save running aside, while the window is busy.
    std::unique_ptr<LongWork> work_;
    // The pages of an open still being made, a slice at a time.
    std::shared_ptr<PagesToMake> pagesToMake_;
    QPointer<QWidget> focusBeforeWork_;
    // From BeginBusy to EndBusy: the one answer to busy().
    bool busy_ = false;
    bool closeWhenIdle_ = false;
    bool wordWrap_ = false;
    bool lineNumbers_ = false;
    bool blanksShown_ = false;
    int zoom_ = 0;
    // Every page's font; the window's own until one is chosen.
    QFont pagesFont_;
    KeptSettingsWriter* keeper_ = nullptr;
};

// The application title, used by captions and the error report.
QString ApplicationTitle();

// The error report's text: the message with a full stop appended when its
// last byte sorts after ".".
QString ErrorReportText(const QString& message);

}  // namespace quorvent::app
