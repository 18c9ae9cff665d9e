// Changes another program made to the open file: the stamps, the check and
// the texts that tell the user.
#include "app/foreign_changes.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "app/document.h"
#include "app/text_bridge.h"
#include "platform/streams.h"

namespace quorvent::app {

namespace {

// Volume and file number are compared together, since a file number is only distinct within its
// volume.
bool SameFile(const platform::StreamStamp& a, const platform::StreamStamp& b) {
    return a.volume == b.volume && a.file == b.file;
}

// None gives an empty text, but FindForeignChanges drops that value, so the lists it returns never
// reach it.
QString WhatHappened(DiskChange change) {
    switch (change) {
    case DiskChange::Changed:
        return QStringLiteral("変更されました");
    case DiskChange::Deleted:
        return QStringLiteral("削除されました");
    case DiskChange::Created:
        return QStringLiteral("作成されました");
    case DiskChange::Replaced:
        return QStringLiteral("ファイルが置き換えられました");
    case DiskChange::None:
        break;
    }
    return QString();
}

// The last line has no newline after it, so the questions built from this add their own blank
// lines around the list.
QString PageLines(const std::vector<ForeignChange>& changes) {
    QStringList lines;
    for (const ForeignChange& c : changes)
        lines << QStringLiteral("  ") + TabText(c.page.caption) + QStringLiteral("（") + WhatHappened(c.change) +
                     QStringLiteral("）");
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// Copies what the check needs out of the document. Each entry carries its page number because,
// with modifiedOnly, the position no longer tells it: if only pages 0 and 3 are modified, the
// second entry has index 3.
std::vector<PageOnDisk> PagesOf(const Document& document, bool modifiedOnly) {
    std::vector<PageOnDisk> out;
    if (!modifiedOnly) out.reserve(static_cast<std::size_t>(document.pageCount()));
    for (int i = 0; i < document.pageCount(); ++i) {
        const bool modified = document.pageModified(i);
        if (modifiedOnly && !modified) continue;
        PageOnDisk page;
        page.index = i;
        page.caption = document.caption(i);
        page.stream = document.streamName(i);
        page.unreadable = document.pageUnreadable(i);
        // Without an origin the fingerprint stays empty, and examine then takes a stream it finds
        // as Created. An unreadable page gets none either, even where the origin holds one, so
        // that examine judges it by size.
        if (const std::optional<StreamOrigin>& origin = document.origin(i); origin && !page.unreadable)
            page.fingerprint = origin->fingerprint;
        page.modified = modified;
        out.push_back(std::move(page));
    }
    return out;
}

// Folds an empty file name, a failed look and an absent stream into one empty result. examine and
// gone ask the store themselves because they must tell a failed look from an absent stream.
std::optional<platform::StreamStamp> DiskStamps::LookNow(const std::string& file, const std::string& stream) const {
    if (file.empty()) return std::nullopt;
    auto looked = store_->stamp(file, stream);
    if (!looked) return std::nullopt;
    return *looked;
}

// The empty stream name looks at the file's main stream. When that look yields nothing, identity_
// stays empty: examine then cannot answer Replaced, and gone notices a deletion only.
void DiskStamps::reset(const std::string& file) {
    stamps_.clear();
    identity_.reset();
    if (const std::optional<platform::StreamStamp> main = LookNow(file, std::string()))
        identity_ = std::make_pair(main->volume, main->file);
}

// Binary search, which relies on stamps_ being sorted by name with no name twice. lower_bound
// stops at the first name not less than the one sought: with "a" and "c" held, "b" lands on "c",
// hence the equality test. The iterator is only good until the next insertion or erasure.
std::vector<DiskStamps::Entry>::iterator DiskStamps::Find(const std::string& stream) {
    const auto at = std::lower_bound(stamps_.begin(), stamps_.end(), stream,
                                     [](const Entry& entry, const std::string& name) { return entry.stream < name; });
    return at != stamps_.end() && at->stream == stream ? at : stamps_.end();
}

// Overwrites the entry of that name or inserts one where lower_bound points, which keeps the order
// Find depends on.
void DiskStamps::Set(const std::string& stream, const platform::StreamStamp& stamp, bool vouches) {
    const auto at = std::lower_bound(stamps_.begin(), stamps_.end(), stream,
                                     [](const Entry& entry, const std::string& name) { return entry.stream < name; });
    if (at != stamps_.end() && at->stream == stream) {
        at->stamp = stamp;
        at->vouches = vouches;
        return;
    }
    stamps_.insert(at, Entry{stream, stamp, vouches});
}

void DiskStamps::forget(const std::string& stream) {
    if (const auto at = Find(stream); at != stamps_.end()) stamps_.erase(at);
}

// A stream that is missing or cannot be looked at loses its old stamp, so a later examine cannot
// pass it on outdated knowledge. `since` has to be read before the bytes are, otherwise a change
// made in between could go unnoticed.
void DiskStamps::remember(const std::string& file, const std::string& stream, std::int64_t since) {
    const std::optional<platform::StreamStamp> now = LookNow(file, stream);
    if (!now) {
        forget(stream);
        return;
    }
    Set(stream, *now, platform::VouchesFrom(*now, since));
}

// Appends one entry per look, then sorts and compacts. Between the first append and the end the
// list is unsorted and may hold a name twice, so `stream` must not call back into this object.
void DiskStamps::rememberEach(const std::string& file, int count, const std::function<const std::string&(int)>& stream,
                              std::int64_t since) {
    if (count <= 0) return;
    // The looks below count from 1, so an older stamp sorts before each new one of the same name
    // and loses to it.
    for (Entry& entry : stamps_) entry.look = 0;
    stamps_.reserve(stamps_.size() + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string& name = stream(i);
        const std::optional<platform::StreamStamp> now = LookNow(file, name);
        // An absent stream is still entered, as a marker: it has to outrank the older stamp of its
        // name before both are dropped, which matches remember forgetting it.
        Entry entry{name, {}, false, !now, static_cast<std::uint32_t>(i) + 1};
        if (now) {
            entry.stamp = *now;
            entry.vouches = platform::VouchesFrom(*now, since);
        }
        stamps_.push_back(std::move(entry));
    }
    // In place: a stable sort would want a second list as long as this one.
    std::sort(stamps_.begin(), stamps_.end(), [](const Entry& a, const Entry& b) {
        return a.stream != b.stream ? a.stream < b.stream : a.look < b.look;
    });
    // Of the stamps of one name, the last look's counts.
    std::size_t kept = 0;
    // Example, sorted: a (look 0), a (look 2), b (look 1, missing), c (look 0). The first a gives
    // way to the second, which moves to slot 0; b is dropped; c moves to slot 1; kept ends at 2.
    // As kept never passes i, the names compared have not been moved from yet.
    for (std::size_t i = 0; i < stamps_.size(); ++i) {
        if (i + 1 < stamps_.size() && stamps_[i + 1].stream == stamps_[i].stream) continue;
        if (stamps_[i].missing) continue;
        // The test avoids moving an entry onto itself, which could lose its name.
        if (kept != i) stamps_[kept] = std::move(stamps_[i]);
        ++kept;
    }
    stamps_.erase(stamps_.begin() + static_cast<std::ptrdiff_t>(kept), stamps_.end());
}

// Belongs directly before the write, with the result handed to afterOwnWrite. If the look yields
// nothing, afterOwnWrite moves no stamp along.
DiskStamps::Before DiskStamps::beforeOwnWrite(const std::string& file) const {
    return Before{LookNow(file, std::string())};
}

bool DiskStamps::gone(const std::string& file) const {
    if (file.empty()) return false;
    const auto looked = store_->stamp(file, std::string());
    if (!looked) return false;
    const std::optional<platform::StreamStamp>& now = *looked;
    if (!now) return true;
    return identity_ && (now->volume != identity_->first || now->file != identity_->second);
}

// Runs after the write. It either takes over a new file identity or carries the stamps that were
// current just before the write to the new change time.
void DiskStamps::afterOwnWrite(const std::string& file, const Before& before) {
    // Read before the look, so that `since` is not later than the state the stamp describes.
    const std::int64_t since = store_->clockNow();
    const std::optional<platform::StreamStamp> after = LookNow(file, std::string());
    if (!after) return;
    // Written over another file than the one read (the user said so, or the
    // file was made anew): that one is the document's from now on, and its
    // streams that were not written are known by their bytes alone.
    if (!identity_ || identity_->first != after->volume || identity_->second != after->file) {
        stamps_.clear();
        identity_ = std::make_pair(after->volume, after->file);
        return;
    }
    // The change time from before the write says something about these streams only if the same
    // file stood there before and after it.
    if (!before.file || !SameFile(*before.file, *after)) return;
    for (Entry& entry : stamps_) {
        // With a change time of 100 before the write and 140 after it, an entry at 100 moves to
        // 140. An entry at 90 had already been overtaken by some other write, so it stays at 90
        // and examine goes to the bytes for it.
        if (!entry.vouches || !SameFile(entry.stamp, *after) || entry.stamp.changed != before.file->changed) continue;
        entry.stamp.changed = after->changed;
        entry.vouches = platform::VouchesFrom(*after, since);
    }
}

// The checks run from cheap to costly: presence, identity, stamp, size and last the bytes. Finding
// equal bytes also renews the stamp, so the next check can pass without reading.
DiskChange DiskStamps::examine(const std::string& file, const PageOnDisk& page) {
    const std::int64_t since = store_->clockNow();
    auto looked = store_->stamp(file, page.stream);
    if (!looked) return DiskChange::None;
    const std::optional<platform::StreamStamp>& now = *looked;
    // Absence is a deletion only for a page whose stream was once there; for a new page it is the
    // normal state.
    if (!now) return page.fingerprint || page.unreadable ? DiskChange::Deleted : DiskChange::None;
    // Comes before the stamp and the bytes, so another file with identical content is still
    // reported as Replaced.
    if (identity_ && (now->volume != identity_->first || now->file != identity_->second)) return DiskChange::Replaced;
    const auto known = Find(page.stream);
    const bool vouched = known != stamps_.end() && known->vouches && known->stamp.sameAs(*now);
    // Of a stream that could not be read only its size can tell: its change
    // time moves with every write of the file's other streams.
    if (page.unreadable)
        return known == stamps_.end() || known->stamp.size == now->size ? DiskChange::None : DiskChange::Changed;
    if (!page.fingerprint) return DiskChange::Created;
    if (vouched) return DiskChange::None;
    // A different size settles it without reading, and it makes the page's size a fitting limit
    // for the read below.
    if (now->size != page.fingerprint->size) return DiskChange::Changed;
    // Summed a block at a time: a page may be gigabytes, and a second copy
    // of it need not fit. A stream that grows past the page's size while it
    // is read cannot be the page's.
    core::FingerprintBuilder fingerprint;
    const platform::Status read = store_->readInBlocks(
        file, page.stream, static_cast<std::size_t>(page.fingerprint->size), [&](std::string_view block) {
            fingerprint.add(block);
            return true;
        });
    // OverLimit means the stream outgrew the page during the read, which is a change. Other errors
    // prove nothing about the bytes, so they count as unchanged.
    if (!read) return read.error().kind == platform::Error::Kind::OverLimit ? DiskChange::Changed : DiskChange::None;
    if (fingerprint.result() != *page.fingerprint) return DiskChange::Changed;
    // The bytes are the page's: the stamp taken before they were read
    // vouches for them from then on, if it can.
    Set(page.stream, *now, platform::VouchesFrom(*now, since));
    return DiskChange::None;
}

std::vector<ForeignChange> FindForeignChanges(DiskStamps& stamps, const std::string& file,
                                              const std::vector<PageOnDisk>& pages) {
    std::vector<ForeignChange> out;
    if (file.empty()) return out;
    // Lives until the function returns, so it spans each look of the loop, and they are all at one
    // file.
    const platform::SameFileScope sameFile;
    for (const PageOnDisk& page : pages) {
        const DiskChange change = stamps.examine(file, page);
        if (change != DiskChange::None) out.push_back({page, change});
    }
    return out;
}

// Starts at page 1 because the main page has no named stream. A failed listing returns nothing, so
// it does not make each page look lost.
std::vector<int> PagesWithoutStream(const std::string& file, const Document& document, platform::StreamStore& store) {
    std::vector<int> out;
    if (file.empty()) return out;
    auto listed = store.listNamed(file);
    if (!listed) return out;
    // The set holds views into the names in `listed`, which must stay unchanged while the set is
    // in use.
    std::unordered_set<std::string_view> there;
    there.reserve(listed->size());
    for (const core::StreamEntry& entry : *listed) there.insert(entry.name);
    for (int i = 1; i < document.pageCount(); ++i)
        if (!there.contains(document.streamName(i))) out.push_back(i);
    return out;
}

// Keeps the order of the file's listing. An empty file name or a failed listing yields no new
// streams.
std::vector<std::string> NewStreams(const std::string& file, const Document& document, platform::StreamStore& store) {
    std::vector<std::string> out;
    if (file.empty()) return out;
    auto listed = store.listNamed(file);
    if (!listed) return out;
    // Looked up in a set: thousands of streams each against every page
    // would cost millions of compares at every look at the disk.
    std::unordered_set<std::string_view> shown;
    // With no pages the count would be -1, which the cast would turn into an enormous reservation;
    // max keeps it at 0.
    shown.reserve(static_cast<std::size_t>(std::max(document.pageCount() - 1, 0)));
    // The main page's caption is the file's name, not a stream's.
    for (int i = 1; i < document.pageCount(); ++i) shown.insert(document.caption(i));
    for (const core::StreamEntry& entry : *listed)
        if (!shown.contains(entry.name)) out.push_back(entry.name);
    return out;
}

QString OverwriteQuestion(const std::vector<ForeignChange>& changes) {
    return QStringLiteral("読み込んだ後で、次のページのストリームが他のプログラムによって変更されています.\n\n") +
           PageLines(changes) + QStringLiteral("\n\n上書き保存しますか？");
}

// Runs everything together on one line, changed pages first and new streams after them, where the
// questions use PageLines to give each page its own line.
QString ChangeBarText(const std::string& file, const std::vector<ForeignChange>& changes,
                      const std::vector<std::string>& newStreams) {
    QStringList parts;
    for (const ForeignChange& c : changes)
        parts << TabText(c.page.caption) + QStringLiteral("（") + WhatHappened(c.change) + QStringLiteral("）");
    for (const std::string& name : newStreams) parts << TabText(name) + QStringLiteral("（新しいストリーム）");
    return ToQString(file) + QStringLiteral(" が他のプログラムによって変更されました: ") +
           parts.join(QStringLiteral("、"));
}

QString ReloadQuestion(const std::vector<ForeignChange>& edited) {
    return QStringLiteral("次のページには保存していない変更があります.読み込み直すと、その変更は失われます.\n\n") +
           PageLines(edited) + QStringLiteral("\n\n読み込み直しますか？");
}

// A path whose main stream exists passes at once; the file system is asked for a reason only after
// that fails.
std::optional<QString> NotADocument(const std::string& path) {
    if (path.empty() || platform::StreamExists(path, std::string())) return std::nullopt;
    const QFileInfo info(ToQString(path));
    // Tested before exists(), which is true for a folder too and would give it the less helpful
    // text.
    if (info.isDir())
        return QStringLiteral("「") + ToQString(path) + QStringLiteral("」はフォルダーです.ファイルを指定して下さい.");
    if (info.exists())
        return QStringLiteral("「") + ToQString(path) + QStringLiteral("」はファイルではないため、開けません.");
    return std::nullopt;
}

}  // namespace quorvent::app
