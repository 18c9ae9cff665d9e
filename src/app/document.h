// The document: the open file's path, what is known of its streams on disk,
// and the reading, writing, copying and recovery of its pages. Nothing here
// holds a widget or shows anything: the work runs on a worker thread and
// gives back values, which the window shows and asks about.
#pragma once

#include <QtGlobal>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/foreign_changes.h"
#include "app/page_content.h"
#include "core/fingerprint.h"
#include "core/names.h"
#include "platform/journal.h"
#include "platform/result.h"

namespace quorvent::app {

// The most bytes one page is given; beyond it the load fails with the
// editor's own error rather than exhausting memory.
inline constexpr std::size_t kEditorLimitBytes = std::size_t{512} * 1024 * 1024;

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

// One stream to be read for a page, and what the reading found.
struct StreamRead {
    int page = -1;
    std::string stream;
    std::uint64_t expectedSize = 0;
    // A big stream's loader; null: the bytes come back in `bytes`.
    BlockSink* sink = nullptr;

    bool done = false;
    platform::Status status;
    // The component could not take the text.
    bool refused = false;
    StreamOrigin origin;
    std::string bytes;
    bool hexView = false;
};

// One page to be written, and how its write went.
struct PageWrite {
    int page = -1;
    std::string stream;
    // An unedited page goes across as its stream's bytes, read again from
    // the source and checked against `origin`; an edited one as `bytes`.
    bool copy = false;
    StreamOrigin origin;
    // The document's bytes (they must not change until the write is over),
    // or when empty, a conversion of them held here.
    std::string_view bytes;
    std::string converted;
    qint64 amount = 0;

    // Set beforehand for a page that failed while it was made ready.
    bool done = false;
    platform::Status status;
    // Of the bytes written, for the page to remember.
    core::Fingerprint fingerprint;
};

class Document {
public:
    const std::string& path() const { return path_; }
    void setPath(std::string path) { path_ = std::move(path); }
    // When each page's stream was last read or written, for the check
    // before a save overwrites what another program wrote.
    DiskStamps& stamps() { return stamps_; }

    // What a save cut short by a crash left in the file, put right; only
    // what the user should hear of comes back.
    static std::vector<platform::Recovery> RecoverInterruptedSaves(const std::string& path);

    // The file's named streams in the order their pages get; a file whose
    // streams cannot be listed has its main page alone (the failure logged).
    static std::vector<core::StreamEntry> ListStreams(const std::string& path);

    // Reads the streams in turn until one fails or the token is cancelled;
    // each one reached is marked done. native: the editor holds a stream's
    // own bytes, not their UTF-8 form.
    static void Read(const std::string& file, std::vector<StreamRead>& reads, bool native, WorkToken& token);

    // Writes every page to dest, a failure of one leaving the others to go
    // on; copies come from source.
    static void Write(const std::string& source, const std::string& dest, std::vector<PageWrite>& writes,
                      WorkToken& token);

private:
    std::string path_;
    DiskStamps stamps_;
};

}  // namespace quorvent::app
