// The document: the open file's path, what is known of its streams on disk,
// and the reading, writing, copying and recovery of its pages. Nothing here
// holds a widget or shows anything: the work runs on a worker thread and
// gives back values, which the window shows and asks about.
#pragma once

#include <QObject>
#include <QString>
#include <QtGlobal>
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/foreign_changes.h"
#include "app/page_content.h"
#include "app/page_room.h"
#include "core/fingerprint.h"
#include "core/names.h"
#include "platform/journal.h"
#include "platform/result.h"
#include "platform/stream_store.h"

namespace quorvent::app {

// The most bytes one page is given: what the component can hold (on
// Linux, what memory allows, which CheckRoomForPage asks before a read).
inline constexpr std::size_t kEditorLimitBytes = kComponentLimitBytes;

// Streams this big go into the component's loader as they are read, so
// that no second copy of them is ever held.
inline constexpr std::size_t kLoadIntoEditorBytes = std::size_t{1} << 20;

// Shared by the window and the worker doing its work: how far it is and
// whether the user cancelled it.
class WorkToken {
public:
    void cancel() { cancelled_ = true; }
    bool cancelled() const { return cancelled_.load(); }
    // The whole work is at least more than what is done so far.
    void expect(qint64 more);
    void advance(qint64 done) { done_ += done; }
    qint64 done() const { return done_.load(); }
    qint64 total() const { return total_.load(); }

private:
    std::atomic<bool> cancelled_{false};
    std::atomic<qint64> done_{0};
    std::atomic<qint64> total_{0};
};

// Where a big stream's bytes go a block at a time: the editor component's
// loader, made on the window's thread before the work starts.
class BlockSink {
public:
    // False when the block could not be taken (out of memory).
    virtual bool add(std::string_view block) = 0;

protected:
    ~BlockSink() = default;
};

// A page of the document that has no view yet: an editor with its widgets
// costs many times a small stream's bytes, and most pages of a file with
// thousands of streams are never looked at. It keeps the stream's bytes
// alone until the page is first shown.
struct PendingPage {
    std::string caption;
    // Nothing while the stream has not been read.
    std::optional<StreamOrigin> origin;
    std::string bytes;
    bool readOnly = false;
    bool hexView = false;
};

// What a page's view tells of the page once it has one: the component's
// document is then the page's bytes, and the view keeps the caption and
// origin beside it, so the record asks it rather than hold a second copy.
class PageView {
public:
    virtual const std::string& caption() const = 0;
    virtual void setCaption(std::string caption) = 0;
    virtual const std::optional<StreamOrigin>& origin() const = 0;
    virtual void setOrigin(const StreamOrigin& origin) = 0;
    virtual bool isModified() const = 0;

protected:
    ~PageView() = default;
};

// One stream to be read for a page, and what the reading found. An open
// holds one per stream until the pages take what was read, so the flags
// share a word.
struct StreamRead {
    int page = -1;
    bool done = false;
    // The component could not take the text.
    bool refused = false;
    bool hexView = false;
    std::string stream;
    std::uint64_t expectedSize = 0;
    // A big stream's loader; null: the bytes come back in `bytes`.
    BlockSink* sink = nullptr;

    platform::Status status;
    StreamOrigin origin;
    std::string bytes;
};

// How far a reading of pages went.
struct ReadEnd {
    // The reads before this one came back and go into their pages: whole,
    // or as a named stream's failure, which its page shows.
    std::size_t reached = 0;
    // A read failed or was refused: a named stream's before `reached`, or
    // the main stream's at `reached`. Otherwise the read at `reached` was
    // not reached (cancelled), or every read came back.
    bool failed = false;
    // New pages whose streams were not read, to be taken out again; the
    // highest first, so that none moves another.
    std::vector<int> drop;
};

// One page to be written, and how its write went.
struct PageWrite {
    int page = -1;
    std::string stream;
    // Edited since it was last read or written (a page of the document's
    // own file is written only then).
    bool modified = false;
    // An unedited page goes across as its stream's bytes, read again from
    // the source and checked against `origin`; an edited one as `bytes`.
    bool copy = false;
    // A copy of a stream that could not be read whole when it was opened:
    // there is no fingerprint to hold it to.
    bool unreadable = false;
    StreamOrigin origin;
    // The document's bytes (they must not change until the write is over)
    // in the two pieces its editor holds them in, one after the other; or
    // when both are empty, a conversion of them held here.
    std::string_view bytes;
    std::string_view bytesAfter;
    std::string converted;
    qint64 amount = 0;

    // Set beforehand for a page that failed while it was made ready.
    bool done = false;
    platform::Status status;
    // Of the bytes written, for the page to remember.
    core::Fingerprint fingerprint;
};

// A page's identity while it lives: it never changes, whatever becomes of
// the page's place among the tabs or of its stream's name.
using PageId = std::uint32_t;

class Document : public QObject {
    Q_OBJECT
public:
    Document() = default;
    // Its stamps look at the disk through store, which outlives it.
    explicit Document(platform::StreamStore& store) : stamps_(store) {}
    Document(const Document&) = delete;
    Document& operator=(const Document&) = delete;

    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }
    // When each page's stream was last read or written, for the check
    // before a save overwrites what another program wrote.
    DiskStamps& stamps() { return stamps_; }

    // What a save cut short by a crash left in the file, put right; only
    // what the user should hear of comes back.
    static std::vector<platform::Recovery> RecoverInterruptedSaves(const std::string& path);

    // The file's named streams in the order their pages get; a file whose
    // streams cannot be listed has its main page alone (the failure logged,
    // and given in failure when asked for).
    static std::vector<core::StreamEntry> ListStreams(const std::string& path,
                                                      std::optional<platform::Error>* failure = nullptr,
                                                      platform::StreamStore& store = platform::SystemStreamStore());

    // Reads the streams in turn until the token is cancelled; each one
    // reached is marked done. A named stream that fails leaves its failure
    // in its read and the others are still read; the main stream's failure
    // ends the reading. native: the editor holds a stream's own bytes, not
    // their UTF-8 form.
    // Through the system's volumes unless another store is handed in.
    static void Read(const std::string& file, std::vector<StreamRead>& reads, bool native, WorkToken& token,
                     platform::StreamStore& store = platform::SystemStreamStore());

    // Writes every page to dest, a failure of one leaving the others to go
    // on; copies come from source.
    static void Write(const std::string& source, const std::string& dest, std::vector<PageWrite>& writes,
                      WorkToken& token, platform::StreamStore& store = platform::SystemStreamStore());

    // The pages, in the order of their tabs. A page is its stream's bytes
    // held by the record until it is first shown, and its view's document
    // from then on.
    int pageCount() const { return static_cast<int>(pages_.size()); }
    int addPage(std::unique_ptr<PendingPage> pending);
    int addPage(PageView& view);
    void reservePages(int pages) { pages_.reserve(static_cast<std::size_t>(std::max(pages, 0))); }
    void removePage(int index);
    // The page's bytes and what is known of them while it has no view.
    PendingPage* pending(int index) const;
    PageView* view(int index) const;
    // The page is shown from now on: its pending bytes have gone into the view.
    void attachView(int index, PageView& view);
    // Read from the view, or from the record until it has one.
    const std::string& caption(int index) const;
    void setCaption(int index, std::string caption);
    const std::optional<StreamOrigin>& origin(int index) const;
    void setOrigin(int index, const StreamOrigin& origin);
    // Why the page cannot be edited (it is never written), empty while it
    // can; a page without a view is marked read-only for when it has one.
    QString readOnlyReason(int index) const;
    void setReadOnlyReason(int index, const QString& reason);
    // The page stands for another stream from now on: its caption, and its
    // stamp (the old one forgotten; the new one taken as of `since` when the
    // file has that stream). Its bytes, undo and place are the view's and
    // stay as they are.
    void renameStream(int index, const std::string& stream, std::int64_t since);
    // The first page of that caption from `from` on, or -1.
    int findPage(std::string_view caption, int from = 0) const;

    // The stream a page stands for, its key on disk: "" for the first page
    // (the file's own content, whose caption is the file's name), the
    // caption for every other.
    const std::string& streamName(int index) const;
    // The page of that stream, or -1.
    int pageOfStream(std::string_view stream) const;
    PageId pageId(int index) const;
    // The page's place now, or -1 when it is gone.
    int indexOf(PageId id) const;

    // A stream that could not be read whole (over the volume's limit, an
    // I/O error, a permission): its page holds nothing of it, is read-only
    // and never written over it; a copy to another file reads it again.
    bool pageUnreadable(int index) const;
    void setUnreadable(int index, bool unreadable = true);
    // The page's stream is no longer on disk as the page last had it: the
    // file was replaced or deleted, or the stream deleted. Such a page counts
    // as modified until it is written.
    bool pageOffDisk(int index) const;
    void setOffDisk(int index, bool off);

    // The page took new bytes from its stream (read again): what was typed
    // into it before is gone, and its bytes are the new base.
    void pageReloaded(int index) { emit rebased(index); }

signals:
    // What became of the pages, for the views and the log that follow them.
    void pageAdded(int index);
    // The page that was at index is gone; those after it moved up by one.
    void pageRemoved(int index);
    void rebased(int index);
    // The page's bytes are on disk now, as written by a save.
    void pageSaved(int index);
    // Why the page is read-only, whether its stream could be read, or
    // whether it is still on disk changed: whether it is modified, and what
    // its tab says of it, may have changed without an edit.
    void stateChanged(int index);

public:
    // What the reads of an open or reload came to, before any is applied:
    // the new pages past keepUpTo whose streams were not read go again,
    // and a page whose read failed stays (empty).
    static ReadEnd EndOfReads(const std::vector<StreamRead>& reads, int keepUpTo);
    // Keeps what was read for a page without a view, to be shown when it
    // first is; false when the page has a view, which must take it.
    bool keepRead(int index, StreamRead& read);

    // The pages a save to another file (everyPage) or to the document's own
    // writes, in page order: an unedited page goes as a copy of its stream,
    // an edited one (or one never read) from its bytes, which the page's
    // view gives (`bytes` or `converted`, and `amount`, are left to it).
    std::vector<PageWrite> planWrites(bool everyPage) const;
    // After the writes: each page written from its bytes now has them on
    // disk, which it remembers as its origin. Gives back the pages the
    // writes reached.
    std::vector<int> settleWrites(const std::vector<PageWrite>& writes);

    // Whether the page has been modified, without asking every view (asking
    // a thousand of them costs more than saving one): a page is marked when
    // it comes in and whenever its view reports an edit, and a marked page
    // found clean is unmarked. An unmarked page is clean, since a view
    // becomes modified only through an edit it reports.
    bool pageModified(int index) const;
    // Edited in its view since it was last read or written (a page whose
    // stream is gone is modified without being edited).
    bool pageEdited(int index) const;
    void markPage(int index);

private:
    struct Page {
        PageView* view = nullptr;  // null until the page is first shown
        std::unique_ptr<PendingPage> pending;
        PageId id = 0;
        bool marked = true;
        bool unreadable = false;
        bool offDisk = false;
        // Few pages are read-only: the others have no room for a reason.
        std::unique_ptr<QString> readOnlyReason;
    };

    std::string path_;
    DiskStamps stamps_;
    mutable std::vector<Page> pages_;
    PageId nextId_ = 1;
};

}  // namespace quorvent::app
