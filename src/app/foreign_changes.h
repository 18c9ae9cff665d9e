// Changes another program made to the open file behind the window's back:
// what each page's stream looked like on disk when the page last read or
// wrote it, and which pages no longer match.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/fingerprint.h"
#include "platform/stamp.h"
#include "platform/stream_store.h"

namespace quorvent::app {

class Document;

// What happened to a page's stream since the page last read or wrote it.
enum class DiskChange {
    None,
    Changed,   // other bytes
    Deleted,   // the stream, or the whole file, is gone
    Created,   // a page never read or written finds its stream there
    Replaced,  // another file stands at the path now
};

// A page as the check sees it.
struct PageOnDisk {
    int index = 0;
    std::string stream;  // "" for the main page
    std::string caption;
    // The bytes the page was made from or last wrote; nothing for a page
    // that has never been read or written.
    std::optional<core::Fingerprint> fingerprint;
    bool modified = false;
    // The stream was there but could not be read whole: no fingerprint.
    bool unreadable = false;
};

struct ForeignChange {
    PageOnDisk page;
    DiskChange change = DiskChange::None;
};

// The pages of the control, all or only the modified ones.
std::vector<PageOnDisk> PagesOf(const Document& document, bool modifiedOnly);

// The stamps of the streams of one file, by stream name. A stamp lets a
// stream that still matches it pass without being read; one that does not,
// or that was taken too soon after the last change to vouch for the stream,
// sends the check to the bytes.
class DiskStamps {
public:
    // Every look goes to the store, the system's volumes unless a test
    // hands another; the store outlives the stamps.
    explicit DiskStamps(platform::StreamStore& store = platform::SystemStreamStore()) : store_(&store) {}
    platform::StreamStore& store() const { return *store_; }

    // Forgets every stamp; `file`'s identity from now on is the one it has
    // at this moment (none for an empty name or a missing file).
    void reset(const std::string& file);
    // Remembers the stream's stamp as of `since`, a moment before its bytes
    // were read or written (StampClockNow()).
    void remember(const std::string& file, const std::string& stream, std::int64_t since);
    // The stamps of `count` streams, stream(i) naming each, remembered as
    // remember would in turn: put in order once at the end rather than
    // placed one by one.
    void rememberEach(const std::string& file, int count, const std::function<const std::string&(int)>& stream,
                      std::int64_t since);
    void forget(const std::string& stream);

    // The file's own write moves its change time, which every stream's stamp
    // holds. A stamp that matched just before the write is moved along with
    // it, so that the streams the write left alone need no read afterwards.
    struct Before {
        std::optional<platform::StreamStamp> file;
    };
    Before beforeOwnWrite(const std::string& file) const;
    // The file the stamps are of is no longer at the path: deleted, or
    // another file in its place. A file that cannot be looked at is not
    // gone: the write that follows meets the same obstacle and says so.
    bool gone(const std::string& file) const;
    void afterOwnWrite(const std::string& file, const Before& before);

    // What became of the page's stream; reads it only where the stamp cannot
    // tell. A stream that cannot be looked at counts as unchanged: the write
    // that follows meets the same obstacle and reports it.
    DiskChange examine(const std::string& file, const PageOnDisk& page);

private:
    // One per stream, in the order of their names: a file may have
    // thousands, and a tree's node per stream cost half as much again.
    struct Entry {
        std::string stream;
        platform::StreamStamp stamp;
        bool vouches = false;
        // Only while rememberEach gathers them: the stream was not there, and
        // which look this was (0 for a stamp from before).
        bool missing = false;
        std::uint32_t look = 0;
    };
    std::vector<Entry>::iterator Find(const std::string& stream);
    void Set(const std::string& stream, const platform::StreamStamp& stamp, bool vouches);

    std::optional<platform::StreamStamp> LookNow(const std::string& file, const std::string& stream) const;

    platform::StreamStore* store_;
    std::vector<Entry> stamps_;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> identity_;  // volume, file
};

// The pages among `pages` whose streams another program changed, looked at
// in the stamps' store.
std::vector<ForeignChange> FindForeignChanges(DiskStamps& stamps, const std::string& file,
                                              const std::vector<PageOnDisk>& pages);

// The pages past the first whose streams the file's listing does not hold;
// none when it cannot be listed.
std::vector<int> PagesWithoutStream(const std::string& file, const Document& document, platform::StreamStore& store);
// Named streams the file holds now that no page stands for.
std::vector<std::string> NewStreams(const std::string& file, const Document& document,
                                    platform::StreamStore& store = platform::SystemStreamStore());

// The question before a save writes over such changes, and the bar's text.
QString OverwriteQuestion(const std::vector<ForeignChange>& changes);
QString ChangeBarText(const std::string& file, const std::vector<ForeignChange>& changes,
                      const std::vector<std::string>& newStreams);
// The question before a reload throws away the edits of these pages.
QString ReloadQuestion(const std::vector<ForeignChange>& edited);

// Why a path given to open cannot be a document, or nothing when it can be
// opened (or when nothing is there, which the callers handle themselves).
std::optional<QString> NotADocument(const std::string& path);

}  // namespace quorvent::app
