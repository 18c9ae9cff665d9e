// The document's reading and writing, away from the window's thread.
#include "app/document.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <future>
#include <utility>

#include "app/failure_log.h"
#include "app/text_bridge.h"
#include "core/byte_source.h"
#include "core/fingerprint.h"
#include "core/ordering.h"
#include "core/text.h"
#include "platform/memory.h"
#include "platform/streams.h"

namespace quorvent::app {

namespace {

// A stream in a code page the editor does not hold natively is given to the
// loader in blocks this big after its conversion: small enough that a
// cancel is heard soon.
constexpr std::size_t kLoadBlockBytes = std::size_t{4} << 20;

// A failure of the document's own, in the platform's form.
platform::Error PageError(const std::string& file, const std::string& stream, const char* what) {
    return platform::Error{0, "", platform::StreamPathForDisplay(file, stream), what};
}

// limit: what the page may take, no more than the memory free when the
// reading began; a listing may not tell a stream's true size (NTFS sizes
// past 32 bits), so the read itself holds to it rather than making room for
// whatever the stream claims.
void ReadSmall(platform::StreamStore& store, const std::string& file, StreamRead& read, std::size_t limit,
               WorkToken& token) {
    platform::ErrorOr<std::string> bytes = platform::Error{};
    try {
        bytes = store.read(file, read.stream, limit);
    } catch (const std::bad_alloc&) {
        bytes = platform::Error{ENOMEM, "read", platform::StreamPathForDisplay(file, read.stream),
                                std::strerror(ENOMEM), platform::Error::Kind::OverLimit};
    }
    // Too big for the memory free: the refusal says why, with the size.
    if (!bytes && bytes.error().kind == platform::Error::Kind::OverLimit) {
        if (platform::Status room = CheckRoomForPage(file, read.stream); !room) bytes = room.error();
    }
    if (!bytes) {
        read.status = bytes.error();
        return;
    }
    read.origin = OriginOf(*bytes);
    read.hexView = MostlyNotText(*bytes);
    token.advance(static_cast<qint64>(bytes->size()));
    read.bytes = std::move(*bytes);
}

// A big stream goes from the volume into the component's loader a block at
// a time, looked at as it passes; a stream the editor could not take is
// refused before anything is read.
void ReadBig(platform::StreamStore& store, const std::string& file, StreamRead& read, bool native, WorkToken& token) {
    if (platform::Status readable = store.checkReadable(file, read.stream, kEditorLimitBytes); !readable) {
        read.status = std::move(readable);
        return;
    }
    if (platform::Status room = CheckRoomForPage(file, read.stream); !room) {
        read.status = std::move(room);
        return;
    }
    core::FingerprintBuilder fingerprint;
    core::LineBreakScanner lineBreaks(CodePage());
    std::string sample;
    std::string whole;  // in a code page the editor does not hold natively
    read.status = store.readInBlocks(file, read.stream, kEditorLimitBytes, [&](std::string_view block) {
        if (token.cancelled()) return false;
        if (sample.size() < kTextSampleBytes) sample.append(block.substr(0, kTextSampleBytes - sample.size()));
        token.advance(static_cast<qint64>(block.size()));
        if (!native) {
            whole.append(block);
            return true;
        }
        // The block is looked at on the other core while the component
        // takes it.
        std::future<void> looked = std::async(std::launch::async, [&] {
            fingerprint.add(block);
            lineBreaks.add(block);
        });
        read.refused = !read.sink->add(block);
        looked.get();
        return !read.refused;
    });
    read.hexView = MostlyNotText(sample);
    if (!read.status || token.cancelled() || read.refused) return;
    if (native) {
        read.origin = StreamOrigin{fingerprint.result(), lineBreaks.result(), Fidelity::Exact};
        return;
    }
    read.origin = OriginOf(whole);
    const std::string utf8 = platform::CodePageToUtf8(whole, CodePage());
    std::string().swap(whole);
    for (std::size_t at = 0; at < utf8.size() && !read.refused; at += kLoadBlockBytes)
        read.refused = !read.sink->add(std::string_view(utf8).substr(at, kLoadBlockBytes));
}

// A stream belongs to a file. With nothing at dest (another program deleted
// or renamed it since the opening) writing the stream would make an empty
// file and count as saved without the main text or the other streams. The
// main page, written first, is what makes the file anew.
platform::Status MainStreamThere(platform::StreamStore& store, const std::string& dest, const PageWrite& write) {
    if (write.stream.empty() || store.exists(dest, std::string())) return {};
    if (write.copy) return PageError(dest, std::string(), "ファイルがありません");
    return platform::Error{ENOENT, "stat", dest, std::strerror(ENOENT)};
}

// An unedited page goes to another file as the bytes its stream holds, not
// as the editor shows them. Those bytes are read again rather than kept, and
// must still be the ones the page was made from.
platform::Status CopyPage(platform::StreamStore& store, const std::string& source, const std::string& dest,
                          PageWrite& write) {
    platform::ErrorOr<std::string> bytes = store.read(source, write.stream, kEditorLimitBytes);
    if (!bytes) return bytes.error();
    if (!write.unreadable && core::FingerprintOf(*bytes) != write.origin.fingerprint)
        return PageError(source, write.stream, "読み込んだ後でストリームが変更されています");
    core::BytesInMemory bytesInMemory(*bytes);
    return store.write(dest, write.stream, bytesInMemory);
}

core::Fingerprint FingerprintOf(std::string_view first, std::string_view second) {
    if (second.empty()) return core::FingerprintOf(first);
    core::FingerprintBuilder builder;
    builder.add(first);
    builder.add(second);
    return builder.result();
}

platform::Status WritePage(platform::StreamStore& store, const std::string& dest, PageWrite& write) {
    std::string_view first = write.bytes;
    std::string_view second = write.bytesAfter;
    if (first.empty() && second.empty()) first = write.converted;
    // A file's pieces go one after the other, an attribute's joined.
    core::BytesInPieces pieces(first, second);
    platform::Status written = store.write(dest, write.stream, pieces);
    // A file's writer sums the bytes on its way, beside the write; an
    // attribute (small) is summed here.
    if (written) write.fingerprint = pieces.fingerprint() ? *pieces.fingerprint() : FingerprintOf(first, second);
    return written;
}

}  // namespace

void WorkToken::expect(qint64 more) {
    const qint64 wanted = done_.load() + more;
    qint64 now = total_.load();
    while (now < wanted && !total_.compare_exchange_weak(now, wanted)) {
    }
}

std::vector<platform::Recovery> Document::RecoverInterruptedSaves(const std::string& path) {
    return platform::RecoverInterruptedSaves(path);
}

std::vector<core::StreamEntry> Document::ListStreams(const std::string& path, std::optional<platform::Error>* failure,
                                                     platform::StreamStore& store) {
    std::vector<core::StreamEntry> names;
    if (platform::ErrorOr<std::vector<core::StreamEntry>> listed = store.listNamed(path); listed) {
        names = std::move(*listed);
    } else {
        LogFailure(listed.error());
        if (failure) *failure = listed.error();
    }
    core::OrderStreamNames(names, platform::LocaleCompareIgnoreCase);
    return names;
}

void Document::Read(const std::string& file, std::vector<StreamRead>& reads, bool native, WorkToken& token,
                    platform::StreamStore& store) {
    const platform::SameFileScope sameFile;
    std::size_t smallLimit = kEditorLimitBytes;
    if (const platform::ErrorOr<std::uint64_t> free = platform::AvailableMemory(); free)
        smallLimit = static_cast<std::size_t>(std::min<std::uint64_t>(smallLimit, *free));
    for (StreamRead& read : reads) {
        if (token.cancelled()) return;
        try {
            if (read.sink)
                ReadBig(store, file, read, native, token);
            else
                ReadSmall(store, file, read, smallLimit, token);
        } catch (const std::bad_alloc&) {
            read.refused = true;
        }
        // A stream cut short by a cancel gives nothing to its page.
        if (read.sink && token.cancelled()) return;
        read.done = true;
        // Without the main stream there is no document to show; a named
        // stream that fails costs its own page alone.
        if ((!read.status || read.refused) && read.stream.empty()) return;
    }
}

void Document::Write(const std::string& source, const std::string& dest, std::vector<PageWrite>& writes,
                     WorkToken& token, platform::StreamStore& store) {
    for (PageWrite& write : writes) {
        // Failed already while it was made ready.
        if (write.done) {
            token.advance(write.amount);
            continue;
        }
        try {
            write.status = MainStreamThere(store, dest, write);
            if (write.status)
                write.status = write.copy ? CopyPage(store, source, dest, write) : WritePage(store, dest, write);
        } catch (const std::exception& e) {
            write.status = PageError(dest, write.stream, e.what());
        }
        write.done = true;
        token.advance(write.amount);
    }
}

int Document::addPage(std::unique_ptr<PendingPage> pending) {
    Page page;
    page.pending = std::move(pending);
    page.id = nextId_++;
    pages_.push_back(std::move(page));
    emit pageAdded(pageCount() - 1);
    return pageCount() - 1;
}

int Document::addPage(PageView& view) {
    Page page;
    page.view = &view;
    page.id = nextId_++;
    pages_.push_back(std::move(page));
    emit pageAdded(pageCount() - 1);
    return pageCount() - 1;
}

void Document::removePage(int index) {
    if (index < 0 || index >= pageCount()) return;
    pages_.erase(pages_.begin() + index);
    emit pageRemoved(index);
}

PendingPage* Document::pending(int index) const {
    if (index < 0 || index >= pageCount()) return nullptr;
    return pages_[static_cast<std::size_t>(index)].pending.get();
}

PageView* Document::view(int index) const {
    if (index < 0 || index >= pageCount()) return nullptr;
    return pages_[static_cast<std::size_t>(index)].view;
}

void Document::attachView(int index, PageView& view) {
    Page& page = pages_.at(static_cast<std::size_t>(index));
    page.view = &view;
    page.pending.reset();
    page.marked = true;
}

const std::string& Document::caption(int index) const {
    const Page& page = pages_.at(static_cast<std::size_t>(index));
    return page.view ? page.view->caption() : page.pending->caption;
}

void Document::setCaption(int index, std::string caption) {
    Page& page = pages_.at(static_cast<std::size_t>(index));
    if (page.view)
        page.view->setCaption(std::move(caption));
    else
        page.pending->caption = std::move(caption);
}

void Document::renameStream(int index, const std::string& stream, std::int64_t since) {
    stamps_.forget(streamName(index));
    setCaption(index, stream);
    if (!path_.empty() && stamps_.store().exists(path_, stream)) stamps_.remember(path_, stream, since);
}

const std::optional<StreamOrigin>& Document::origin(int index) const {
    const Page& page = pages_.at(static_cast<std::size_t>(index));
    return page.view ? page.view->origin() : page.pending->origin;
}

int Document::findPage(std::string_view caption, int from) const {
    for (int i = std::max(from, 0); i < pageCount(); ++i)
        if (this->caption(i) == caption) return i;
    return -1;
}

const std::string& Document::streamName(int index) const {
    static const std::string kMainStream;
    return index == 0 ? kMainStream : caption(index);
}

int Document::pageOfStream(std::string_view stream) const {
    if (stream.empty()) return pageCount() > 0 ? 0 : -1;
    return findPage(stream, 1);
}

PageId Document::pageId(int index) const { return pages_.at(static_cast<std::size_t>(index)).id; }

int Document::indexOf(PageId id) const {
    // Pages are only ever added at the end, each with the next id: the ids
    // stand in their order.
    const auto found = std::lower_bound(pages_.begin(), pages_.end(), id,
                                        [](const Page& page, PageId value) { return page.id < value; });
    return found != pages_.end() && found->id == id ? static_cast<int>(found - pages_.begin()) : -1;
}

bool Document::pageUnreadable(int index) const { return pages_.at(static_cast<std::size_t>(index)).unreadable; }

void Document::setUnreadable(int index, bool unreadable) {
    bool& was = pages_.at(static_cast<std::size_t>(index)).unreadable;
    if (was == unreadable) return;
    was = unreadable;
    emit stateChanged(index);
}

bool Document::pageOffDisk(int index) const { return pages_.at(static_cast<std::size_t>(index)).offDisk; }

void Document::setOffDisk(int index, bool off) {
    bool& offDisk = pages_.at(static_cast<std::size_t>(index)).offDisk;
    if (offDisk == off) return;
    offDisk = off;
    emit stateChanged(index);
}

bool Document::pageModified(int index) const {
    if (index < 0 || index >= pageCount()) return false;
    const Page& page = pages_[static_cast<std::size_t>(index)];
    // Not on disk any more: nothing of it is anywhere but here.
    if (page.offDisk && !page.unreadable) return true;
    return pageEdited(index);
}

bool Document::pageEdited(int index) const {
    if (index < 0 || index >= pageCount()) return false;
    Page& page = pages_[static_cast<std::size_t>(index)];
    if (!page.view || !page.marked) return false;
    const bool modified = page.view->isModified();
    if (!modified) page.marked = false;
    return modified;
}

void Document::markPage(int index) {
    if (index >= 0 && index < pageCount()) pages_[static_cast<std::size_t>(index)].marked = true;
}

void Document::setOrigin(int index, const StreamOrigin& origin) {
    Page& page = pages_.at(static_cast<std::size_t>(index));
    if (page.view)
        page.view->setOrigin(origin);
    else
        page.pending->origin = origin;
}

QString Document::readOnlyReason(int index) const {
    const Page& page = pages_.at(static_cast<std::size_t>(index));
    return page.readOnlyReason ? *page.readOnlyReason : QString();
}

void Document::setReadOnlyReason(int index, const QString& reason) {
    Page& page = pages_.at(static_cast<std::size_t>(index));
    if (reason.isEmpty()) {
        if (!page.readOnlyReason) return;
        page.readOnlyReason.reset();
        emit stateChanged(index);
        return;
    }
    if (page.pending) page.pending->readOnly = true;
    if (page.readOnlyReason && *page.readOnlyReason == reason) return;
    page.readOnlyReason = std::make_unique<QString>(reason);
    emit stateChanged(index);
}

ReadEnd Document::EndOfReads(const std::vector<StreamRead>& reads, int keepUpTo) {
    ReadEnd end;
    // The new pages (past after) of the reads from `from` on.
    const auto dropFrom = [&](std::size_t from, int after) {
        for (std::size_t later = from; later < reads.size(); ++later)
            if (reads[later].page > after) end.drop.push_back(reads[later].page);
        std::sort(end.drop.rbegin(), end.drop.rend());
    };
    for (; end.reached < reads.size(); ++end.reached) {
        const StreamRead& read = reads[end.reached];
        if (!read.done) {
            dropFrom(end.reached, keepUpTo);
            break;
        }
        if (!read.status || read.refused) {
            end.failed = true;
            // A named stream's failure is its page's alone.
            if (!read.stream.empty()) continue;
            dropFrom(end.reached + 1, std::max(read.page, keepUpTo));
            break;
        }
    }
    return end;
}

bool Document::keepRead(int index, StreamRead& read) {
    PendingPage* page = pending(index);
    if (!page) return false;
    page->origin = read.origin;
    page->hexView = read.hexView;
    page->bytes = std::move(read.bytes);
    return true;
}

std::vector<PageWrite> Document::planWrites(bool everyPage) const {
    std::vector<PageWrite> writes;
    for (int i = 0; i < pageCount(); ++i) {
        const bool unreadable = pageUnreadable(i);
        // What could not be read is never written over its own stream.
        if (unreadable && !everyPage) continue;
        const bool modified = pageModified(i);
        if (!modified && !everyPage) continue;
        PageWrite write;
        write.page = i;
        write.stream = streamName(i);
        write.modified = modified;
        const std::optional<StreamOrigin>& was = origin(i);
        // A page whose stream is gone has its bytes here alone.
        write.copy = (!modified && was && !pageOffDisk(i)) || unreadable;
        write.unreadable = unreadable;
        if (write.copy && was) write.origin = *was;
        writes.push_back(std::move(write));
    }
    return writes;
}

std::vector<int> Document::settleWrites(const std::vector<PageWrite>& writes) {
    std::vector<int> reached;
    for (const PageWrite& write : writes) {
        if (!write.status) continue;
        reached.push_back(write.page);
        if (write.page < pageCount()) setOffDisk(write.page, false);
        if (!write.copy) {
            const std::optional<StreamOrigin>& was = origin(write.page);
            setOrigin(write.page,
                      StreamOrigin{write.fingerprint, was ? was->lineBreak : core::LineBreak::CrLf, Fidelity::Exact});
        }
        emit pageSaved(write.page);
    }
    return reached;
}

}  // namespace quorvent::app
