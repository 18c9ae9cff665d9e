// The edit log: what a window has typed into a document since it was last
// read or saved, kept on disk as it goes so that a crash loses none of it.
// Its byte layout, the records a window appends, and the reading of a log
// left behind. platform/edit_log_file.cpp does the file work.
//
// A log is a magic followed by records. Each record is framed by its length
// and closed by a checksum of its own, so that a record cut short by the
// crash (the last one) is told from whole ones and dropped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/fingerprint.h"

namespace quorvent::core {

inline constexpr const char* kEditLogSuffix = ".editlog";
inline constexpr std::string_view kEditLogMagic = "QVEDLOG1";

// A page as the log knows it: the stream it stands for and the bytes its
// edits apply to.
struct EditLogPage {
    std::uint32_t id = 0;
    std::string stream;     // the stream name, empty for the main stream
    bool fromDisk = false;  // the edits apply to the stream's bytes; otherwise to an empty text
    Fingerprint base;       // of those bytes, when fromDisk

    friend bool operator==(const EditLogPage&, const EditLogPage&) = default;
};

struct EditLogHeader {
    std::string file;  // the file's absolute path; empty for a new ("NoName") document
    std::uint64_t device = 0;
    std::uint64_t fileIndex = 0;
    std::vector<EditLogPage> pages;

    friend bool operator==(const EditLogHeader&, const EditLogHeader&) = default;
};

// The encoders append one whole record to out. Offsets and lengths count
// the bytes of the page's document.
void AppendLogStart(std::string& out, const EditLogHeader& header);  // the magic and the header
void AppendInsert(std::string& out, std::uint32_t page, std::uint64_t offset, std::string_view bytes);
void AppendDelete(std::string& out, std::uint32_t page, std::uint64_t offset, std::uint64_t length);
void AppendPageAdded(std::string& out, const EditLogPage& page);
void AppendPageDeleted(std::string& out, std::uint32_t page);
void AppendPageRenamed(std::string& out, std::uint32_t page, std::string_view stream);
// The page's bytes reached its stream (a save): the edits so far are in
// them and count no more.
void AppendRebase(std::string& out, std::uint32_t page, bool fromDisk, const Fingerprint& base);
// A copy of the bytes the page's edits apply to, so that its text can be
// rebuilt even after another program changed the stream.
void AppendBaseCopy(std::string& out, std::uint32_t page, std::string_view bytes);

struct Edit {
    bool insert = true;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;  // of a deletion; an insertion's is bytes.size()
    std::string bytes;

    friend bool operator==(const Edit&, const Edit&) = default;
};

// A page after every record of a log: what its text is rebuilt from.
struct LoggedPage {
    EditLogPage page;
    bool added = false;    // came in after the log began
    bool deleted = false;  // the user deleted its stream
    std::optional<std::string> baseCopy;
    std::vector<Edit> edits;
};

struct EditLogReading {
    enum class State {
        Empty,       // no whole header: nothing was ever promised to be on disk
        Read,        // every whole record is in; a torn tail was dropped
        Unreadable,  // not a log of ours, or damaged where it cannot be told from torn
    };
    State state = State::Empty;
    std::string why;  // for Unreadable
    std::string file;
    std::uint64_t device = 0;
    std::uint64_t fileIndex = 0;
    std::vector<LoggedPage> pages;   // in the order they came in
    std::size_t records = 0;         // whole records after the header
    std::uint64_t droppedBytes = 0;  // the torn tail

    // Whether any page holds something to give back.
    bool holdsEdits() const;
};

EditLogReading ReadEditLog(std::string_view bytes);

// Whether every edit fits the text it applies to, starting from length
// bytes: a log that does not is refused rather than replayed.
bool EditsFit(std::uint64_t length, const std::vector<Edit>& edits);

// The text after the edits (for small texts; a big one is edited in place
// by the editor).
std::string ApplyEdits(std::string text, const std::vector<Edit>& edits);

// The text after the edits as runs, in order, of the text they apply to and
// of the bytes they inserted: a text too big to be edited where it is gets
// its runs copied once, one after another, into a new one. Typing on at the
// end of what was just typed, or taking it back, adds no run. The edits
// must fit (EditsFit).
struct EditedText {
    struct Run {
        bool inserted = false;  // a run of `inserted`, otherwise of the original text
        std::uint64_t offset = 0;
        std::uint64_t length = 0;
    };
    std::string inserted;
    std::vector<Run> runs;

    std::uint64_t size() const;
};

EditedText EditInRuns(std::uint64_t length, const std::vector<Edit>& edits);

// The same change as the edits to a text of length bytes, in as few edits
// as its runs allow, the last place first: each applies to the text as it
// was before any of them, so that an editor's gap only walks back from the
// end once, and a run of typing is one insertion.
std::vector<Edit> Condensed(std::uint64_t length, const std::vector<Edit>& edits);

}  // namespace quorvent::core
