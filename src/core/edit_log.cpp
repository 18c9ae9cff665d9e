// The edit log's byte layout and the reading of a log left by a crash.
#include "core/edit_log.h"

#include <algorithm>
#include <unordered_map>

namespace quorvent::core {
namespace {

// Encodes a window's changes as framed records, and turns such bytes back into pages with their
// pending edits. Each Append function opens a Record, puts its fields and lets the destructor
// close the frame; ReadEditLog walks the frames with NextFrame, reads fields through a Cursor and
// folds them into one LoggedPage per page id. Both sides share these kind numbers and the field
// order, so a change to one needs its match in the other, and would misread logs already on disk.
// The replay functions work on the edits alone: EditsFit comes first, as ApplyEdits, EditInRuns
// and Condensed take the edits as fitting.
enum Kind : unsigned char {
    kHeader = 1,
    kInsert = 2,
    kDelete = 3,
    kPageAdded = 4,
    kPageDeleted = 5,
    kPageRenamed = 6,
    kRebase = 7,
    kBaseCopy = 8,
};

// Length (4), kind (1) in front of the body, checksum (8) behind it.
constexpr std::size_t kFrontSize = 5;
constexpr std::size_t kBackSize = 8;
// A body longer than this is no record of ours: the editor holds at most
// 512 MiB, and one edit or copy is never more than that.
constexpr std::uint64_t kMaxBody = std::uint64_t{1} << 30;

// Writes the low bytes of v, least significant first, whatever the machine's own order: 300 in 4
// bytes becomes 2C 01 00 00. Higher bytes that do not fit are dropped without notice.
void Put(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}

// The inverse of Put. The cast matters: plain char may be signed, and a byte such as 0xFF would
// then widen to all ones and spoil the bytes above it.
std::uint64_t Load(const char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

// The length in front lets the text hold any byte, zeros included, and tells the reader where the
// next field starts.
void PutText(std::string& out, std::string_view text) {
    Put(out, text.size(), 8);
    out += text;
}

// Frames the record whose body follows `start` in out: the length goes in
// front, the checksum of length, kind and body behind.
class Record {
public:
    // Holds the place of the length with zeros, as the body's size is not known until its fields
    // are in. start_ is an index, not a pointer, because out may reallocate as it grows.
    Record(std::string& out, Kind kind) : out_(out), start_(out.size()) {
        Put(out_, 0, 4);
        out_.push_back(static_cast<char>(kind));
    }
    // The length is patched in first because the checksum covers it. A page deletion has a 4-byte
    // body, so its record takes 5 + 4 + 8 = 17 bytes. A Record must be a named local: a temporary
    // would close before its fields were put.
    ~Record() {
        const std::uint64_t body = out_.size() - start_ - kFrontSize;
        for (int i = 0; i < 4; ++i) out_[start_ + i] = static_cast<char>((body >> (8 * i)) & 0xFF);
        Put(out_, Checksum64(std::string_view(out_).substr(start_)), 8);
    }
    // A copy would close the same frame a second time when it was destroyed.
    Record(const Record&) = delete;
    Record& operator=(const Record&) = delete;

private:
    std::string& out_;
    std::size_t start_;
};

// Cursor::page reads these fields back in the same order. The base is written even when fromDisk
// is false, so the layout does not vary.
void PutPage(std::string& out, const EditLogPage& page) {
    Put(out, page.id, 4);
    PutText(out, page.stream);
    out.push_back(page.fromDisk ? 1 : 0);
    Put(out, page.base.size, 8);
    Put(out, page.base.hash, 8);
}

// Reads a body's fields in order; a read past its end marks it bad.
class Cursor {
public:
    explicit Cursor(std::string_view bytes) : bytes_(bytes) {}
    std::uint64_t number(int size) {
        // pos_ never passes the end, so the subtraction cannot wrap. A failed read yields 0 and
        // leaves pos_ alone, so callers may read on and ask whole() once at the end.
        if (bytes_.size() - pos_ < static_cast<std::size_t>(size)) return Bad();
        const std::uint64_t v = Load(bytes_.data() + pos_, size);
        pos_ += static_cast<std::size_t>(size);
        return v;
    }
    std::uint32_t u32() { return static_cast<std::uint32_t>(number(4)); }
    std::uint64_t u64() { return number(8); }
    bool flag() {
        const std::uint64_t v = number(1);
        if (v > 1) Bad();
        return v == 1;
    }
    std::string text() {
        const std::uint64_t size = u64();
        // size comes from the log and may be any 64-bit number: comparing it with what is left
        // cannot overflow, as adding it to pos_ could, and no memory is taken for the text before
        // that.
        if (bad_ || bytes_.size() - pos_ < size) {
            Bad();
            return {};
        }
        std::string v(bytes_.substr(pos_, static_cast<std::size_t>(size)));
        pos_ += static_cast<std::size_t>(size);
        return v;
    }
    EditLogPage page() {
        EditLogPage p;
        p.id = u32();
        p.stream = text();
        p.fromDisk = flag();
        p.base.size = u64();
        p.base.hash = u64();
        return p;
    }
    // Every field read, and nothing left over.
    bool whole() const { return !bad_ && pos_ == bytes_.size(); }

private:
    std::uint64_t Bad() {
        bad_ = true;
        return 0;
    }
    std::string_view bytes_;
    std::size_t pos_ = 0;
    bool bad_ = false;
};

// Short means the bytes end before the frame does, Damaged that its length or checksum is wrong.
// body is a view into the bytes given to NextFrame and must not outlive them; size counts the
// whole frame, which is how far the reader moves on.
struct Frame {
    enum class Outcome { Whole, Short, Damaged } outcome = Outcome::Whole;
    Kind kind = kHeader;
    std::string_view body;
    std::size_t size = 0;
};

Frame Failed(Frame::Outcome outcome) {
    Frame f;
    f.outcome = outcome;
    return f;
}

Frame NextFrame(std::string_view bytes) {
    if (bytes.size() < kFrontSize) return Failed(Frame::Outcome::Short);
    const std::uint64_t body = Load(bytes.data(), 4);
    // Tested before the length is used: a wild length would otherwise pass for a record cut short,
    // and a Short header gives an Empty log where a Damaged one gives Unreadable.
    if (body > kMaxBody) return Failed(Frame::Outcome::Damaged);
    const std::size_t size = kFrontSize + static_cast<std::size_t>(body) + kBackSize;
    if (bytes.size() < size) return Failed(Frame::Outcome::Short);
    const std::string_view framed = bytes.substr(0, size - kBackSize);
    if (Checksum64(framed) != Load(bytes.data() + size - kBackSize, 8)) return Failed(Frame::Outcome::Damaged);
    // The kind is passed on as found: with unsigned char beneath it, the enum can hold a number it
    // does not name, and the switch in ReadEditLog refuses that.
    return {Frame::Outcome::Whole, static_cast<Kind>(static_cast<unsigned char>(bytes[4])), framed.substr(kFrontSize),
            size};
}

EditLogReading Unreadable(std::string why) {
    EditLogReading r;
    r.state = EditLogReading::State::Unreadable;
    r.why = std::move(why);
    return r;
}

}  // namespace

void AppendLogStart(std::string& out, const EditLogHeader& header) {
    out += kEditLogMagic;
    // Opened after the magic, so the header's checksum leaves the magic out and ReadEditLog can
    // strip it and read an ordinary frame.
    const Record record(out, kHeader);
    PutText(out, header.file);
    Put(out, header.device, 8);
    Put(out, header.fileIndex, 8);
    Put(out, header.pages.size(), 4);
    for (const EditLogPage& page : header.pages) PutPage(out, page);
}

void AppendInsert(std::string& out, std::uint32_t page, std::uint64_t offset, std::string_view bytes) {
    const Record record(out, kInsert);
    Put(out, page, 4);
    Put(out, offset, 8);
    // No length goes in front: the bytes run from byte 12 of the body to its end.
    out += bytes;
}

void AppendDelete(std::string& out, std::uint32_t page, std::uint64_t offset, std::uint64_t length) {
    const Record record(out, kDelete);
    Put(out, page, 4);
    Put(out, offset, 8);
    Put(out, length, 8);
}

void AppendPageAdded(std::string& out, const EditLogPage& page) {
    const Record record(out, kPageAdded);
    PutPage(out, page);
}

void AppendPageDeleted(std::string& out, std::uint32_t page) {
    const Record record(out, kPageDeleted);
    Put(out, page, 4);
}

void AppendPageRenamed(std::string& out, std::uint32_t page, std::string_view stream) {
    const Record record(out, kPageRenamed);
    Put(out, page, 4);
    PutText(out, stream);
}

void AppendRebase(std::string& out, std::uint32_t page, bool fromDisk, const Fingerprint& base) {
    const Record record(out, kRebase);
    Put(out, page, 4);
    out.push_back(fromDisk ? 1 : 0);
    Put(out, base.size, 8);
    Put(out, base.hash, 8);
}

void AppendBaseCopy(std::string& out, std::uint32_t page, std::string_view bytes) {
    const Record record(out, kBaseCopy);
    Put(out, page, 4);
    out += bytes;
}

bool EditLogReading::holdsEdits() const {
    return std::any_of(pages.begin(), pages.end(), [](const LoggedPage& p) {
        // An added page that does not rest on stream bytes counts even without edits. A page
        // rebased onto its stream counts again with its next edit.
        return !p.deleted && (!p.edits.empty() || (p.added && !p.page.fromDisk));
    });
}

EditLogReading ReadEditLog(std::string_view bytes) {
    // A log cut inside the magic still matches as far as it goes: "QVED" gives Empty, as do no
    // bytes at all, while "abc" is Unreadable.
    const std::size_t magic = kEditLogMagic.size();
    if (bytes.substr(0, magic) != kEditLogMagic.substr(0, std::min(magic, bytes.size()))) {
        return Unreadable("no edit log");
    }
    EditLogReading r;
    if (bytes.size() < magic) return r;
    bytes.remove_prefix(magic);
    const Frame head = NextFrame(bytes);
    // The header goes to disk with the first records and is synced with
    // them: without all of it, none of them was ever promised.
    if (head.outcome == Frame::Outcome::Short) return r;
    if (head.outcome == Frame::Outcome::Damaged || head.kind != kHeader) return Unreadable("damaged header");

    // Page id to index in r.pages. Indices survive the vector's growth, and no page is taken out
    // of it, not even a deleted one.
    std::unordered_map<std::uint32_t, std::size_t> byId;
    const auto addPage = [&](EditLogPage page, bool added) {
        // Later records name a page by id alone, so a repeated id is refused, that of a deleted
        // page included.
        if (byId.count(page.id) != 0) return false;
        byId[page.id] = r.pages.size();
        r.pages.push_back(LoggedPage{std::move(page), added, false, std::nullopt, {}});
        return true;
    };
    {
        Cursor c(head.body);
        r.file = c.text();
        r.device = c.u64();
        r.fileIndex = c.u64();
        const std::uint32_t count = c.u32();
        // A count beyond the pages present ends soon: once the bytes run out, each page reads as
        // id 0, and the second such page is refused as a duplicate at the latest.
        for (std::uint32_t i = 0; i < count; ++i) {
            if (!addPage(c.page(), false)) return Unreadable("damaged header");
        }
        if (!c.whole()) return Unreadable("damaged header");
    }
    bytes.remove_prefix(head.size);
    r.state = EditLogReading::State::Read;

    while (!bytes.empty()) {
        const Frame f = NextFrame(bytes);
        if (f.outcome != Frame::Outcome::Whole) {
            // Cut short by the crash, or never written whole: only the last
            // record can be, and it is dropped.
            r.droppedBytes = bytes.size();
            break;
        }
        Cursor c(f.body);
        // The pointer holds until the next addPage, which may move the vector; each use stays
        // within one record.
        const auto page = [&](std::uint32_t id) -> LoggedPage* {
            const auto found = byId.find(id);
            return found == byId.end() ? nullptr : &r.pages[found->second];
        };
        bool fits = true;
        switch (f.kind) {
        case kInsert:
        case kDelete: {
            LoggedPage* p = page(c.u32());
            Edit e;
            e.insert = f.kind == kInsert;
            e.offset = c.u64();
            if (e.insert) {
                // 12 is the page id (4) and the offset (8). With that many bytes there, the two
                // reads above cannot have failed and substr cannot throw.
                fits = p != nullptr && f.body.size() >= 12;
                if (fits) e.bytes.assign(f.body.substr(12));
                e.length = e.bytes.size();
            } else {
                e.length = c.u64();
                fits = p != nullptr && c.whole();
            }
            if (fits) p->edits.push_back(std::move(e));
            break;
        }
        case kPageAdded:
            // The page is already in the list when whole() is asked, but a misfit returns a fresh
            // Unreadable reading that holds none of it.
            fits = addPage(c.page(), true) && c.whole();
            break;
        case kPageDeleted: {
            LoggedPage* p = page(c.u32());
            fits = p != nullptr && c.whole();
            if (fits) {
                p->deleted = true;
                p->edits.clear();
                p->baseCopy.reset();
            }
            break;
        }
        case kPageRenamed: {
            LoggedPage* p = page(c.u32());
            std::string name = c.text();
            fits = p != nullptr && c.whole();
            if (fits) p->page.stream = std::move(name);
            break;
        }
        case kRebase: {
            LoggedPage* p = page(c.u32());
            const bool fromDisk = c.flag();
            Fingerprint base;
            base.size = c.u64();
            base.hash = c.u64();
            fits = p != nullptr && c.whole();
            if (fits) {
                // The edits so far and the copy of the old bytes go together with the old base:
                // kept, they would be replayed onto a text that already has them.
                p->page.fromDisk = fromDisk;
                p->page.base = base;
                p->edits.clear();
                p->baseCopy.reset();
            }
            break;
        }
        case kBaseCopy: {
            LoggedPage* p = page(c.u32());
            fits = p != nullptr && f.body.size() >= 4;
            // A copy of other bytes than the edits apply to (taken after a
            // save the log had not heard of yet) is of no use.
            const std::string_view copy = f.body.substr(std::min<std::size_t>(4, f.body.size()));
            // A copy that does not match is passed over with fits still true, so the record counts
            // and the log stays readable.
            if (fits && p->page.fromDisk && FingerprintOf(copy) == p->page.base) p->baseCopy.emplace(copy);
            break;
        }
        default:
            fits = false;
            break;
        }
        // A whole record that makes no sense was not written by a window:
        // nothing of the log can be trusted then.
        if (!fits) return Unreadable("damaged record " + std::to_string(r.records + 1));
        ++r.records;
        bytes.remove_prefix(f.size);
    }
    return r;
}

bool EditsFit(std::uint64_t length, const std::vector<Edit>& edits) {
    for (const Edit& e : edits) {
        // Each edit is checked against the length its predecessors left. Testing the offset first
        // keeps length - e.offset from wrapping. From 10 bytes, inserting 5 at 10 gives 15;
        // deleting 4 at 12 then fails, as 3 are left there.
        if (e.offset > length) return false;
        if (e.insert) {
            length += e.bytes.size();
        } else {
            if (e.length > length - e.offset) return false;
            length -= e.length;
        }
    }
    return true;
}

// The order is binding, since each offset counts in the text the earlier edits left. std::string
// throws for an offset past the end but quietly shortens a deletion that runs over it, so EditsFit
// has to catch that.
std::string ApplyEdits(std::string text, const std::vector<Edit>& edits) {
    for (const Edit& e : edits) {
        if (e.insert)
            text.insert(static_cast<std::size_t>(e.offset), e.bytes);
        else
            text.erase(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.length));
    }
    return text;
}

// Summed over the runs, not taken from inserted, which may keep bytes that were deleted again and
// belong to no run.
std::uint64_t EditedText::size() const {
    std::uint64_t total = 0;
    for (const Run& run : runs) total += run.length;
    return total;
}

namespace {

using Runs = std::vector<EditedText::Run>;

// Makes a run begin at offset, which falls inside run i (starting at start):
// i is then the run that begins there.
void SplitAt(Runs& runs, std::size_t& i, std::uint64_t start, std::uint64_t offset) {
    // At the end of the runs, or where a run already begins at offset, there is nothing to split,
    // and no run of length 0 arises. A run of 10 bytes starting at 0 and split at 4 becomes runs
    // of 4 and 6, with i moved to the second.
    if (i >= runs.size() || offset == start) return;
    EditedText::Run tail = runs[i];
    const std::uint64_t head = offset - start;
    tail.offset += head;
    tail.length -= head;
    runs[i].length = head;
    runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(i) + 1, tail);
    ++i;
}

}  // namespace

// Keeps the text as a list of pieces and never touches the original bytes, so the cost depends on
// the number of edits and runs and not on the length of the text.
EditedText EditInRuns(std::uint64_t length, const std::vector<Edit>& edits) {
    EditedText text;
    Runs& runs = text.runs;
    if (length > 0) runs.push_back({false, 0, length});
    for (const Edit& e : edits) {
        // The first run that ends after the edit's offset, or the end.
        std::size_t i = 0;
        // Where run i begins in the text as edited so far, which is what e.offset counts in; a
        // run's own offset counts in its source. At a boundary the later run is chosen, so the run
        // just typed is i - 1.
        std::uint64_t start = 0;
        while (i < runs.size() && start + runs[i].length <= e.offset) start += runs[i++].length;
        if (e.insert) {
            if (e.bytes.empty()) continue;
            const std::uint64_t at = text.inserted.size();
            text.inserted += e.bytes;
            // Growing the previous run needs its bytes to end where the new ones were just put.
            // "ab" typed at 5 and "c" at 7 make one run of 3; typing elsewhere in between would
            // part them.
            if (e.offset == start && i > 0 && runs[i - 1].inserted && runs[i - 1].offset + runs[i - 1].length == at) {
                runs[i - 1].length += e.bytes.size();
                continue;
            }
            SplitAt(runs, i, start, e.offset);
            runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(i), {true, at, e.bytes.size()});
            continue;
        }
        SplitAt(runs, i, start, e.offset);
        // i stays put, because erasing a run brings the next one to its place.
        for (std::uint64_t left = e.length; left > 0 && i < runs.size();) {
            EditedText::Run& run = runs[i];
            // The deletion ends inside this run, so its front is cut off; that works alike for
            // both kinds of run.
            if (run.length > left) {
                run.offset += left;
                run.length -= left;
                break;
            }
            // Taking back the "c" of "abc" splits off a run of 1, drops it and cuts inserted to
            // "ab", so the next key again finds its bytes adjoining. Bytes deleted further back
            // stay in inserted unused, since later runs' offsets count past them.
            left -= run.length;
            // What was just typed and taken back: the next key types on there.
            if (run.inserted && run.offset + run.length == text.inserted.size())
                text.inserted.resize(static_cast<std::size_t>(run.offset));
            runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
    return text;
}

// Reads the edits off the runs: an inserted run is an insertion, and a gap between original runs
// is a deletion. With 10 bytes, deleting 3 at 2 and typing "ab" there leaves original 0-2, "ab"
// and original 5-10, hence a deletion of 3 at 2, then an insertion at 2.
std::vector<Edit> Condensed(std::uint64_t length, const std::vector<Edit>& edits) {
    const EditedText text = EditInRuns(length, edits);
    std::vector<Edit> ascending;
    std::uint64_t reached = 0;  // of the original text
    for (const EditedText::Run& run : text.runs) {
        if (run.inserted) {
            ascending.push_back({true, reached, 0, text.inserted.substr(run.offset, run.length)});
            continue;
        }
        if (run.offset > reached) ascending.push_back({false, reached, run.offset - reached, {}});
        reached = run.offset + run.length;
    }
    // Original bytes after the last original run were deleted too; when no original run is left,
    // this is the whole text.
    if (length > reached) ascending.push_back({false, reached, length - reached, {}});
    // Reversed, an edit leaves the offsets of those still to come unchanged. Insertions at one
    // offset also come out right: the later text goes in first and the earlier one in front of it.
    return {std::make_move_iterator(ascending.rbegin()), std::make_move_iterator(ascending.rend())};
}

}  // namespace quorvent::core
