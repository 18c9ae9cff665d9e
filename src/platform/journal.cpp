// Saving in place without tearing a stream, once for every system: the old
// bytes go into a journal in the user's state folder before the first new
// byte is written, come back at once when the save fails part-way, and at
// the file's next open when a crash cut it short. Only the file operations
// below the protocol differ between systems (platform/file_ops.h).
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <exception>
#include <functional>
#include <future>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "core/fingerprint.h"
#include "core/journal.h"
#include "platform/failure.h"
#include "platform/file_ops.h"
#include "platform/journal.h"

namespace quorvent::platform {

std::string HexName(std::uint64_t value) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return out;
}

Error OverLimit(FileOps& ops, const std::string& path) {
    Error error = ops.unexpectedBytes(false, path);
    error.kind = Error::Kind::OverLimit;
    return error;
}

namespace {

using core::EndsWith;
using core::kJournalSuffix;
using core::kPartSuffix;

Error NoJournal(Error error) {
    error.kind = Error::Kind::NoJournal;
    return error;
}

// Journals are named after the file's identity, so that an open finds its
// own among them without reading the others.
std::string IdentityPrefix(const FileIdentity& id) { return HexName(id.volume) + "-" + HexName(id.index) + "-"; }

// Every byte from offset to the end, when there are no more than limit of
// them; the length is asked first, so that a file far larger (a sparse one,
// or one that grows meanwhile) is never taken into memory.
ErrorOr<std::string> ReadToEnd(FileOps& ops, OpenFile& file, std::uint64_t offset, std::uint64_t limit,
                               const std::string& path) {
    auto length = file.length();
    if (!length) return length.error();
    if (*length > offset && *length - offset > limit) return OverLimit(ops, path);
    std::string bytes;
    // One byte past the limit tells a file that grew since its length was asked.
    std::string buffer(limit < kIoChunk ? static_cast<std::size_t>(limit) + 1 : kIoChunk, '\0');
    for (;;) {
        auto got = file.readAt(offset + bytes.size(), buffer.data(), buffer.size());
        if (!got) return got.error();
        if (bytes.size() + *got > limit) return OverLimit(ops, path);
        bytes.append(buffer.data(), *got);
        if (*got < buffer.size()) return bytes;
    }
}

// Whether a journal's header names the file: the same number on the same
// volume; or, where either side's volume is known only by the number of its
// mount, which a remount changes, the same number at the same path. Either
// way the stream's bytes then say whether the save tore it.
bool NamesFile(FileOps& ops, const core::JournalHeader& header, const FileIdentity& id, const std::string& absolute) {
    if (header.fileIndex != id.index) return false;
    if (header.lastingVolume == id.lasting && header.device == id.volume) {
        // Moved since, the file is here; but where the file the journal was
        // made for is still at its own path, this one is a copy of its
        // volume (an image copied, a disk cloned: the same UUID and
        // numbers) mounted beside it, or another link to it: either way the
        // journal is settled from its own path.
        if (header.file == absolute) return true;
        auto there = ops.identity(header.file);
        return !there || *there != id;
    }
    return !(header.lastingVolume && id.lasting) && header.file == absolute;
}

// The new bytes are checksummed on other cores while this thread waits for
// the disk: before the journal is made, and as they are written. Less than
// this is not worth a thread and is hashed here, when waited for; so is
// everything where no thread can be started.
constexpr std::size_t kBesideBytes = std::size_t{1} << 20;

template <class Work>
auto Beside(std::uint64_t bytes, Work work) {
    const std::launch how = bytes < kBesideBytes ? std::launch::deferred : std::launch::async | std::launch::deferred;
    return std::async(how, std::move(work));
}

// Writes the pieces one after the other from the start, each summed beside
// its write, and hands their fingerprint to the source once all are in.
Status WritePieces(OpenFile& file, core::ByteSource& bytes) {
    core::FingerprintBuilder sums;
    std::uint64_t at = 0;
    bytes.rewind();
    for (std::string_view piece = bytes.next(); !piece.empty(); piece = bytes.next()) {
        std::future<void> summed = Beside(piece.size(), [&sums, piece] { sums.add(piece); });
        const Status written = file.writeAt(at, piece);
        summed.get();
        if (!written) return written.error();
        at += piece.size();
    }
    bytes.setFingerprint(sums.result());
    return {};
}

// The old bytes go to the journal through a buffer that stays in the
// processor's cache between the read, their checksum and the write: that
// copy cost less than one through a buffer of kIoChunk, checksum included,
// and less than one summed on another core a few buffers behind (measured:
// 2-3 ms more at 100 MiB, the buffers no longer in this core's cache).
constexpr std::size_t kCopyChunk = std::size_t{1} << 20;
// Past this much, a second thread copies every other chunk, each read,
// summed and written by one thread through its own buffer: the reads and
// the sums of two chunks run at once (100 MiB: 21-25 ms against 27-36).
constexpr std::uint64_t kCopyAloneBytes = std::uint64_t{16} << 20;
constexpr std::size_t kCopiers = 2;

struct CopyFailure {
    Error error;
    bool inJournal = false;  // the write to the journal failed, not the read
};

// Copies the stream's bytes from offset from on to the journal (at base +
// the same offset) in turns with a second thread, each chunk summed apart,
// the chunks' sums then added to old in order; at is how far the copy went.
// It ends at the first chunk read short, as a copy in order would, whatever
// was read past it meanwhile. False, with nothing done, when no second
// thread can be started; otherwise failed says what went wrong, if anything.
bool CopyInTurns(OpenFile& stream, OpenFile& journal, std::uint64_t base, std::uint64_t from,
                 core::FingerprintBuilder& old, std::uint64_t& at, std::optional<CopyFailure>& failed) {
    struct Chunk {
        std::size_t index = 0;
        core::FingerprintBuilder sums;
    };
    struct Copier {
        std::vector<Chunk> chunks;
        std::optional<CopyFailure> failure;
        std::size_t stoppedAt = std::numeric_limits<std::size_t>::max();
        std::exception_ptr thrown;
    };
    std::array<Copier, kCopiers> copiers;
    // The first chunk read short (or failed): no chunk after it counts.
    std::atomic<std::size_t> end{std::numeric_limits<std::size_t>::max()};
    const auto stopAt = [&end](std::size_t k) {
        for (std::size_t was = end.load(); k < was && !end.compare_exchange_weak(was, k);) {
        }
    };
    const auto copy = [&](std::size_t first) {
        Copier& copier = copiers[first];
        try {
            std::string buffer(kCopyChunk, '\0');
            for (std::size_t k = first; k <= end.load(); k += kCopiers) {
                const std::uint64_t offset = from + std::uint64_t{k} * kCopyChunk;
                auto got = stream.readAt(offset, buffer.data(), buffer.size());
                if (!got) {
                    copier.failure = CopyFailure{got.error(), false};
                    copier.stoppedAt = k;
                    break;
                }
                const std::string_view chunk(buffer.data(), *got);
                copier.chunks.push_back({k, {}});
                copier.chunks.back().sums.add(chunk);
                if (!chunk.empty()) {
                    if (Status copied = journal.writeAt(base + offset, chunk); !copied) {
                        copier.failure = CopyFailure{copied.error(), true};
                        copier.stoppedAt = k;
                        break;
                    }
                }
                if (chunk.size() < buffer.size()) {
                    copier.stoppedAt = k;
                    break;
                }
            }
        } catch (...) {
            copier.thrown = std::current_exception();
            copier.stoppedAt = 0;
        }
        stopAt(copier.stoppedAt);
    };
    std::thread helper;
    try {
        helper = std::thread(copy, 1);
    } catch (const std::system_error&) {
        return false;
    }
    copy(0);
    helper.join();
    for (const Copier& copier : copiers) {
        if (copier.thrown) std::rethrow_exception(copier.thrown);
    }
    const std::size_t last = end.load();
    for (const Copier& copier : copiers) {
        if (copier.failure && copier.stoppedAt == last) {
            failed = copier.failure;
            return true;
        }
    }
    at = from;
    for (std::size_t k = 0; k <= last; ++k) {
        const std::vector<Chunk>& chunks = copiers[k % kCopiers].chunks;
        const std::size_t n = k / kCopiers;
        // Every chunk up to the last was copied: each copier went on until
        // it read short, failed, or passed the last.
        if (n >= chunks.size() || chunks[n].index != k) throw std::logic_error("CopyInTurns: a chunk was left out");
        old.append(chunks[n].sums);
        at += chunks[n].sums.size();
    }
    // Bytes the stream gained while it was copied, past a chunk read short,
    // were copied by the other thread all the same: they go from the
    // journal again, which holds the old bytes and nothing after them.
    bool past = false;
    for (const Copier& copier : copiers)
        for (const Chunk& chunk : copier.chunks) past = past || (chunk.index > last && chunk.sums.size() > 0);
    if (past) {
        if (Status cut = journal.setLength(base + at); !cut) failed = CopyFailure{cut.error(), true};
    }
    return true;
}

// Whether every block of run, which begins at block index first, has the
// checksum the journal gives it.
bool BlocksMatch(std::string_view run, std::size_t first, const std::vector<std::uint64_t>& expected) {
    for (std::size_t i = first; !run.empty(); ++i, run.remove_prefix(std::min(run.size(), core::kFingerprintBlock))) {
        if (i >= expected.size() || core::Checksum64(run.substr(0, core::kFingerprintBlock)) != expected[i]) {
            return false;
        }
    }
    return true;
}

struct Journal {
    std::string path;
    // Held open, and locked, while its save runs, so that another window
    // opening the same file meanwhile does not take the save in progress
    // for a torn one.
    std::unique_ptr<OpenFile> file;
    std::uint64_t headerSize = 0;
    std::uint64_t oldLength = 0;
    std::vector<std::uint64_t> newBlocks;  // the checksums every block written must have
};

// Copies the stream's current bytes behind the header, writes the header,
// syncs it, and gives it its final name, which makes it count. The new
// bytes' checksums may still be on their way while the old bytes are
// copied: newBytes waits for them, and may throw what their source threw.
ErrorOr<Journal> WriteJournal(FileOps& ops, OpenedStream& stream, const std::string& file,
                              const std::string& streamName, std::uint64_t newLength,
                              const std::function<const core::FingerprintBuilder&()>& newBytes) {
    auto folder = ops.journalFolder(true);
    if (!folder) return NoJournal(folder.error());

    static unsigned counter = 0;
    const std::string base =
        ops.pathIn(*folder, IdentityPrefix(stream.identity) + HexName(core::Checksum64(streamName)) + "-" +
                                HexName(ops.processId()) + "-" + HexName(++counter));
    Journal journal;
    journal.path = base + kJournalSuffix;
    const std::string part = base + kPartSuffix;

    core::JournalHeader header;
    header.file = ops.absolute(file);
    header.stream = streamName;
    header.device = stream.identity.volume;
    header.fileIndex = stream.identity.index;
    header.lastingVolume = stream.identity.lasting;
    header.newLength = newLength;
    // Counted before any is made: a header past what a reader takes would
    // leave a journal that no recovery reads.
    const std::uint64_t blocks = (newLength + core::kFingerprintBlock - 1) / core::kFingerprintBlock;
    if (blocks > core::kMaxJournalHeaderSize / 8) return NoJournal(OverLimit(ops, file + streamName));
    header.newBlocks.resize(static_cast<std::size_t>(blocks));
    journal.headerSize = core::EncodeJournalHeader(header).size();  // its size does not depend on the values
    if (journal.headerSize > core::kMaxJournalHeaderSize) return NoJournal(OverLimit(ops, file + streamName));

    auto created = ops.createJournal(part);
    if (!created) return NoJournal(created.error());
    journal.file = std::move(*created);
    const auto discard = [&] {
        journal.file.reset();
        (void)ops.remove(part);  // a leftover part is cleared at the file's next open
    };
    const auto fail = [&](Error error) -> Error {
        discard();
        return error;
    };
    // Nobody else can hold the lock of a file just made; a volume that has
    // no locks (some network mounts) only loses the guard against a second
    // window, not the journal.
    (void)journal.file->tryLock();

    std::string buffer(kCopyChunk, '\0');
    core::FingerprintBuilder old;
    std::uint64_t at = 0;
    for (;;) {
        if (at >= kCopyAloneBytes) {
            std::optional<CopyFailure> failed;
            const std::uint64_t from = at;
            if (CopyInTurns(*stream.file, *journal.file, journal.headerSize, from, old, at, failed)) {
                if (failed) return fail(failed->inJournal ? NoJournal(failed->error) : failed->error);
                break;
            }
        }
        auto got = stream.file->readAt(at, buffer.data(), buffer.size());
        if (!got) return fail(got.error());
        if (*got == 0) break;
        const std::string_view chunk(buffer.data(), *got);
        old.add(chunk);
        if (Status copied = journal.file->writeAt(journal.headerSize + at, chunk); !copied) {
            return fail(NoJournal(copied.error()));
        }
        at += chunk.size();
        if (chunk.size() < buffer.size()) break;
    }
    header.oldLength = at;
    header.oldChecksum = old.result().hash;
    journal.oldLength = at;
    try {
        const core::FingerprintBuilder& made = newBytes();
        // A source that gives other than it said would leave a journal
        // whose header does not describe what is written.
        if (made.size() != newLength) return fail(ops.unexpectedBytes(true, file + streamName));
        header.newBlocks = made.blocks();
    } catch (...) {
        discard();
        throw;
    }
    if (Status written = journal.file->writeAt(0, core::EncodeJournalHeader(header)); !written) {
        return fail(NoJournal(written.error()));
    }
    journal.newBlocks = std::move(header.newBlocks);
    if (Status synced = journal.file->sync(); !synced) return fail(NoJournal(synced.error()));
    if (Status renamed = ops.rename(part, journal.path); !renamed) {
        // Renamed but maybe not yet on disk: the stream is still untouched,
        // and the journal, should it survive, is recognised as such.
        (void)ops.remove(journal.path);
        return fail(NoJournal(renamed.error()));
    }
    return journal;
}

// Puts the journal's old bytes back over the first upTo bytes of the
// stream, cuts it to its old length and syncs it. The journal goes only
// when all of that worked; otherwise the next open tries again.
Status RollBack(FileOps& ops, OpenFile& stream, const Journal& journal, std::uint64_t upTo) {
    std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kIoChunk, std::max<std::uint64_t>(upTo, 1))),
                       '\0');
    for (std::uint64_t at = 0; at < upTo;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), upTo - at));
        auto got = journal.file->readAt(journal.headerSize + at, buffer.data(), want);
        if (!got) return got.error();
        if (*got != want) return ops.unexpectedBytes(false, journal.path);
        if (Status put = stream.writeAt(at, std::string_view(buffer.data(), want)); !put) return put;
        at += want;
    }
    if (Status cut = stream.setLength(journal.oldLength); !cut) return cut;
    if (Status synced = stream.sync(); !synced) return synced;
    // Left behind, it would be found holding the old bytes and go then.
    (void)ops.remove(journal.path);
    return {};
}

// A write to a pipe or a device: nothing there to keep or to put back.
Status OverwriteUnjournaled(OpenFile& stream, core::ByteSource& bytes) {
    if (Status written = WritePieces(stream, bytes); !written) return written;
    if (Status cut = stream.setLength(bytes.fingerprint()->size); !cut) return cut;
    if (Status synced = stream.sync(); !synced) return synced;
    return stream.close();
}

struct FoundJournal {
    std::string path;
    std::unique_ptr<OpenFile> file;
    core::JournalHeader header;
    std::uint64_t headerSize = 0;
};

// The journal at path, or nothing, with why, when it is no journal of ours
// or cannot be read.
std::optional<FoundJournal> ReadJournalHeader(FileOps& ops, const std::string& path, std::optional<Error>& why) {
    auto opened = ops.openJournal(path);
    if (!opened) {
        why = opened.error();
        return std::nullopt;
    }
    OpenFile& file = **opened;
    const auto malformed = [&] {
        why = ops.unexpectedBytes(false, path);
        return std::nullopt;
    };
    std::string prefix(core::kJournalPrefixSize, '\0');
    auto got = file.readAt(0, prefix.data(), prefix.size());
    if (!got) {
        why = got.error();
        return std::nullopt;
    }
    if (*got != prefix.size()) return malformed();
    const std::optional<std::size_t> size = core::JournalHeaderSize(prefix);
    if (!size) return malformed();
    // A header longer than the file is none; nothing is made room for it.
    auto length = file.length();
    if (!length) {
        why = length.error();
        return std::nullopt;
    }
    if (*length < *size) return malformed();
    std::string bytes(*size, '\0');
    got = file.readAt(0, bytes.data(), bytes.size());
    if (!got) {
        why = got.error();
        return std::nullopt;
    }
    if (*got != bytes.size()) return malformed();
    std::optional<core::JournalHeader> header = core::DecodeJournalHeader(bytes);
    if (!header) return malformed();
    return FoundJournal{path, std::move(*opened), std::move(*header), *size};
}

Recovery Failed(Recovery report, Error error) {
    report.outcome = Recovery::Outcome::Failed;
    report.error = std::move(error);
    return report;
}

bool IsGone(const Error& error) { return KindOf(error) == FailureKind::Gone; }

// Looks at the stream a journal belongs to and does what its state calls
// for; returns what the user should hear of, if anything.
std::optional<Recovery> Settle(FileOps& ops, const std::string& file, FoundJournal& found) {
    const std::string& streamName = found.header.stream;
    Recovery report;
    report.stream = streamName;
    report.journal = found.path;

    auto locked = found.file->tryLock();
    if (!locked) return Failed(report, locked.error());
    if (!*locked) return std::nullopt;  // its save is still running, here or in another window

    // No more than the header says is behind it.
    auto old = ReadToEnd(ops, *found.file, found.headerSize, found.header.oldLength, found.path);
    if (!old) {
        if (old.error().kind == Error::Kind::OverLimit) return Failed(report, ops.unexpectedBytes(false, found.path));
        return Failed(report, old.error());
    }
    const core::Fingerprint oldPrint = core::FingerprintOf(*old);
    if (oldPrint.size != found.header.oldLength || oldPrint.hash != found.header.oldChecksum) {
        // A damaged journal is no basis for changing the stream.
        return Failed(report, ops.unexpectedBytes(false, found.path));
    }

    auto stream = ops.openStream(file, streamName);
    if (!stream) {
        // The stream is gone: it is not ours to judge now.
        if (IsGone(stream.error())) return report;
        return Failed(report, stream.error());
    }
    // A stream longer than both the old and the new bytes is another
    // program's doing, known without reading it.
    auto current =
        ReadToEnd(ops, *stream->file, 0, std::max(found.header.oldLength, found.header.newLength), file + streamName);
    if (!current && current.error().kind == Error::Kind::OverLimit) {
        report.outcome = Recovery::Outcome::Kept;
        return report;
    }
    if (!current) return Failed(report, current.error());

    switch (core::ClassifyStream(found.header, *old, *current)) {
    case core::StreamState::Untouched:
    case core::StreamState::Complete:
        if (Status removed = ops.remove(found.path); !removed && !IsGone(removed.error())) {
            return Failed(report, removed.error());
        }
        return std::nullopt;
    case core::StreamState::Foreign:
        report.outcome = Recovery::Outcome::Kept;
        return report;
    case core::StreamState::Torn:
        break;
    }
    const Journal journal{found.path, std::move(found.file), found.headerSize, found.header.oldLength, {}};
    if (Status back = RollBack(ops, *stream->file, journal, journal.oldLength); !back) {
        return Failed(report, back.error());
    }
    if (Status closed = stream->file->close(); !closed) return Failed(report, closed.error());
    report.outcome = Recovery::Outcome::RolledBack;
    report.journal.clear();
    return report;
}

}  // namespace

Status OverwriteInPlace(FileOps& ops, const std::string& file, const std::string& streamName, core::ByteSource& bytes) {
    auto stream = ops.openStream(file, streamName);
    if (!stream) return stream.error();
    if (!stream->regular) return OverwriteUnjournaled(*stream->file, bytes);

    // The journal says what the complete new bytes look like before the
    // first of them is written, so a first pass over them only takes their
    // fingerprints; they are made again for the write. When the source
    // knows its size that pass runs beside the copy of the old bytes.
    core::FingerprintBuilder newBytes;
    const auto fingerprint = [&] {
        bytes.rewind();
        for (std::string_view piece = bytes.next(); !piece.empty(); piece = bytes.next()) newBytes.add(piece);
    };
    const std::optional<std::uint64_t> known = bytes.size();
    std::future<void> pass;
    if (known)
        pass = Beside(*known, fingerprint);
    else
        fingerprint();
    const auto fingerprinted = [&]() -> const core::FingerprintBuilder& {
        if (pass.valid()) pass.get();
        return newBytes;
    };

    auto journal = WriteJournal(ops, *stream, file, streamName, known.value_or(newBytes.size()), fingerprinted);
    if (!journal) return journal.error();
    // The journal's copy is on disk; the cache lets go of it beside the
    // write (closing the removed journal would otherwise free it all after
    // the commit: 4-5 ms at 100 MiB).
    std::future<void> forgotten = Beside(journal->oldLength, [&journal] { journal->file->forgetCached(); });

    // What the user hears of is the failure; should the rollback fail too,
    // the journal stays and the next open puts the old bytes back.
    OpenFile& out = *stream->file;
    const std::uint64_t everything = journal->oldLength;
    const auto fail = [&](Error error, std::uint64_t touchedUpTo) -> Status {
        (void)RollBack(ops, out, *journal, touchedUpTo);
        return error;
    };
    const std::uint64_t length = newBytes.size();

    // Space first: a full volume fails here, before any byte changes. Some
    // volumes (ntfs-3g) cannot reserve; there a write that runs out of space
    // is rolled back instead.
    if (length > journal->oldLength) {
        if (Status reserved = out.reserve(length); !reserved) return fail(reserved.error(), 0);
    }

    std::optional<Error> failed;
    bool matches = true;
    std::uint64_t at = 0;
    // Each run is checked against the journal's checksums beside its write.
    const auto put = [&](std::string_view run) {
        // Never past what the journal describes; a run always begins on a
        // block boundary, which is what the checksums are of.
        if (at + run.size() > length || at % core::kFingerprintBlock != 0) {
            failed = ops.unexpectedBytes(true, file + streamName);
            return false;
        }
        const std::size_t first = static_cast<std::size_t>(at / core::kFingerprintBlock);
        std::future<bool> check =
            Beside(run.size(), [&blocks = journal->newBlocks, run, first] { return BlocksMatch(run, first, blocks); });
        const Status wrote = out.writeAt(at, run);
        matches = check.get() && matches;
        if (!wrote) {
            failed = wrote.error();
            return false;
        }
        at += run.size();
        return true;
    };
    try {
        (void)core::PutInBlockRuns(bytes, put);
    } catch (...) {
        (void)RollBack(ops, out, *journal, everything);
        throw;
    }
    if (failed) return fail(std::move(*failed), everything);
    // Bytes other than those the journal describes would make a crash from
    // here on look like another program's change, and the save's own
    // leftovers would stay.
    if (!matches || at != length) {
        return fail(ops.unexpectedBytes(true, file + streamName), everything);
    }
    // Writing past the old end made the stream as long as the new bytes;
    // only a shorter text leaves old bytes to cut off.
    if (length < journal->oldLength) {
        if (Status cut = out.setLength(length); !cut) return fail(cut.error(), everything);
    }
    if (Status synced = out.sync(); !synced) return fail(synced.error(), everything);
    if (Status closed = out.close(); !closed) {
        // A close can report a write the disk refused late; the bytes are
        // put back through a new handle while the journal is still locked.
        auto again = ops.openStream(file, streamName);
        if (again) (void)RollBack(ops, *again->file, *journal, everything);
        return closed;
    }
    // The commit. Should the removal fail, the journal stays behind holding
    // bytes the stream no longer needs, and goes at the file's next open.
    (void)ops.remove(journal->path);
    bytes.setFingerprint(newBytes.result());
    return {};
}

Status WriteNewStream(FileOps& ops, const std::string& file, const std::string& stream, core::ByteSource& bytes) {
    auto created = ops.createStream(file, stream);
    if (!created) return created.error();
    OpenFile& out = **created;
    if (Status written = WritePieces(out, bytes); !written) return written;
    if (Status synced = out.sync(); !synced) return synced;
    return out.close();
}

std::vector<Recovery> RecoverInterruptedSaves(FileOps& ops, const std::string& file) {
    std::vector<Recovery> reports;
    auto folder = ops.journalFolder(false);
    if (!folder) return reports;
    auto id = ops.identity(file);
    if (!id) return reports;
    auto names = ops.listFolder(*folder);
    if (!names) return reports;  // no folder: no save ever began here
    std::sort(names->begin(), names->end());
    const std::string prefix = IdentityPrefix(*id);
    const std::string absolute = ops.absolute(file);

    for (const std::string& name : *names) {
        const std::string path = ops.pathIn(*folder, name);
        if (EndsWith(name, kPartSuffix)) {
            // Its save never got as far as touching the stream.
            if (name.compare(0, prefix.size(), prefix) == 0) (void)ops.remove(path);
            continue;
        }
        if (!EndsWith(name, kJournalSuffix)) continue;
        std::optional<Error> why;
        std::optional<FoundJournal> found = ReadJournalHeader(ops, path, why);
        if (!found) {
            // Left alone; one named after this file is told of, with why.
            if (name.compare(0, prefix.size(), prefix) == 0) {
                reports.push_back(
                    Failed({Recovery::Outcome::Failed, {}, path, {}}, why ? *why : ops.unexpectedBytes(false, path)));
            }
            continue;
        }
        if (!NamesFile(ops, found->header, *id, absolute)) {
            // Another file now has this name (saved by a program that
            // writes a new file and renames it): the old bytes stay aside.
            if (found->header.file == absolute) {
                reports.push_back({Recovery::Outcome::Kept, found->header.stream, path, {}});
            }
            continue;
        }
        if (std::optional<Recovery> report = Settle(ops, file, *found)) reports.push_back(std::move(*report));
    }
    return reports;
}

ErrorOr<std::string> JournalFolder() { return SystemFileOps().journalFolder(true); }

std::vector<Recovery> RecoverInterruptedSaves(const std::string& file) {
    return RecoverInterruptedSaves(SystemFileOps(), file);
}

}  // namespace quorvent::platform
