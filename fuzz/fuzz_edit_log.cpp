// Fuzzes the reader of an edit log left behind by a crash, and what the
// replay does with the edits it gives: the log is the program's own, but
// after a crash, a full disk or a hand that put a file under its name it
// may hold anything.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/edit_log.h"
#include "fuzz_check.h"

namespace {

using namespace quorvent::core;

// Texts up to this long are rebuilt byte by byte; a page's base may claim
// any length, which only EditsFit and the runs look at.
constexpr std::uint64_t kSmallText = 1 << 14;

void CheckPage(const LoggedPage& p) {
    const std::uint64_t length = p.baseCopy ? p.baseCopy->size() : (p.page.fromDisk ? p.page.base.size : 0);
    if (!EditsFit(length, p.edits)) return;
    const EditedText runs = EditInRuns(length, p.edits);
    std::uint64_t total = 0;
    for (const EditedText::Run& run : runs.runs) {
        if (run.inserted) {
            FUZZ_CHECK(run.offset <= runs.inserted.size() && run.length <= runs.inserted.size() - run.offset);
        } else {
            FUZZ_CHECK(run.offset <= length && run.length <= length - run.offset);
        }
        total += run.length;
    }
    FUZZ_CHECK(total == runs.size());
    if (length > kSmallText) return;
    const std::string base = p.baseCopy ? *p.baseCopy : std::string(static_cast<std::size_t>(length), 'b');
    const std::string edited = ApplyEdits(base, p.edits);
    FUZZ_CHECK(edited.size() == runs.size());
    std::string fromRuns;
    for (const EditedText::Run& run : runs.runs) {
        const std::string& from = run.inserted ? runs.inserted : base;
        fromRuns.append(from, static_cast<std::size_t>(run.offset), static_cast<std::size_t>(run.length));
    }
    FUZZ_CHECK(fromRuns == edited);
    // The condensed edits make the same text, applied last place first to
    // the text as it was.
    const std::vector<Edit> condensed = Condensed(length, p.edits);
    FUZZ_CHECK(condensed.size() <= p.edits.size() + 1 || condensed.size() <= runs.runs.size());
    std::string replayed = base;
    for (const Edit& e : condensed) {
        FUZZ_CHECK(e.offset <= replayed.size());
        if (e.insert) {
            replayed.insert(static_cast<std::size_t>(e.offset), e.bytes);
        } else {
            FUZZ_CHECK(e.length <= replayed.size() - e.offset);
            replayed.erase(static_cast<std::size_t>(e.offset), static_cast<std::size_t>(e.length));
        }
    }
    FUZZ_CHECK(replayed == edited);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const EditLogReading reading = ReadEditLog(bytes);
    switch (reading.state) {
    case EditLogReading::State::Empty:
        FUZZ_CHECK(reading.pages.empty() && !reading.holdsEdits());
        return 0;
    case EditLogReading::State::Unreadable:
        FUZZ_CHECK(!reading.why.empty());
        return 0;
    case EditLogReading::State::Read:
        break;
    }
    FUZZ_CHECK(reading.droppedBytes <= size);
    // Every record kept is whole, so a log cut at its torn tail reads the same.
    if (reading.droppedBytes > 0) {
        const EditLogReading whole = ReadEditLog(bytes.substr(0, size - reading.droppedBytes));
        FUZZ_CHECK(whole.state == EditLogReading::State::Read && whole.droppedBytes == 0);
        FUZZ_CHECK(whole.records == reading.records && whole.pages.size() == reading.pages.size());
    }
    for (const LoggedPage& p : reading.pages) {
        if (p.deleted) FUZZ_CHECK(p.edits.empty());
        CheckPage(p);
    }
    return 0;
}
