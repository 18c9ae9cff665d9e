// The rollback journal on Windows: the old bytes of a stream kept in the
// user's local application-data folder while a save overwrites it in place,
// put back when the save fails part-way or at the next open after a crash.
#include <shlobj.h>
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/journal.h"
#include "platform/journal.h"
#include "platform/win32/errors_win.h"
#include "platform/win32/journal_win.h"
#include "platform/win32/scoped_handle_win.h"

namespace quorvent::platform {
namespace {

using win32::LastError;
using win32::MakeError;
using win32::ScopedHandle;

// Large enough that a copy costs what the disk costs; ReadFile and
// WriteFile count in DWORDs anyway.
constexpr std::size_t kCopyChunk = std::size_t{8} << 20;

using core::EndsWith;
using core::kJournalSuffix;
using core::kPartSuffix;

Error JournalError(Error error) {
    error.journal = true;
    return error;
}

std::string Hex(unsigned long long v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%llx", v);
    return buffer;
}

struct Identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
};

std::optional<Identity> IdentityOf(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!GetFileInformationByHandle(handle, &info)) {
        return std::nullopt;
    }
    return Identity{info.dwVolumeSerialNumber, (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

// Journals are named after the file's identity, so that an open finds its
// own among them without reading the others.
std::string IdentityPrefix(const Identity& id) { return Hex(id.volume) + "-" + Hex(id.index) + "-"; }

std::string Absolute(const std::string& file) {
    const DWORD size = GetFullPathNameA(file.c_str(), 0, nullptr, nullptr);
    if (size == 0) {
        return file;
    }
    std::string full(size, '\0');
    const DWORD got = GetFullPathNameA(file.c_str(), size, full.data(), nullptr);
    if (got == 0 || got >= size) {
        return file;
    }
    full.resize(got);
    return full;
}

bool SeekTo(HANDLE handle, std::uint64_t offset) {
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle, at, nullptr, FILE_BEGIN) != FALSE;
}

// Reads up to count bytes at offset; fewer only at the end.
bool ReadAt(HANDLE handle, std::uint64_t offset, char* buffer, std::size_t count, std::size_t& got) {
    got = 0;
    if (!SeekTo(handle, offset)) {
        return false;
    }
    while (got < count) {
        DWORD n = 0;
        if (!ReadFile(handle, buffer + got, static_cast<DWORD>(count - got), &n, nullptr)) {
            return false;
        }
        if (n == 0) {
            break;
        }
        got += n;
    }
    return true;
}

// Writes every byte at offset; a write that takes nothing counts as failed.
bool WriteAt(HANDLE handle, std::uint64_t offset, std::string_view bytes) {
    if (!SeekTo(handle, offset)) {
        return false;
    }
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min(bytes.size() - done, kCopyChunk));
        DWORD put = 0;
        if (!WriteFile(handle, bytes.data() + done, chunk, &put, nullptr)) {
            return false;
        }
        if (put == 0) {
            SetLastError(ERROR_WRITE_FAULT);
            return false;
        }
        done += put;
    }
    return true;
}

bool CutAt(HANDLE handle, std::uint64_t length) { return SeekTo(handle, length) && SetEndOfFile(handle); }

struct Journal {
    std::string path;
    std::size_t headerSize = 0;
    std::uint64_t oldLength = 0;
};

ErrorOr<Journal> WriteJournal(HANDLE stream, const Identity& id, const std::string& file, const std::string& streamName,
                              const core::BlockFingerprints& newBytes) {
    auto folder = JournalFolder();
    if (!folder) {
        return JournalError(folder.error());
    }
    static unsigned counter = 0;
    const std::string base = *folder + "\\" + IdentityPrefix(id) + Hex(core::Checksum64(streamName)) + "-" +
                             Hex(GetCurrentProcessId()) + "-" + Hex(++counter);
    Journal journal;
    journal.path = base + kJournalSuffix;
    const std::string part = base + kPartSuffix;
    const std::string display = file + streamName;

    core::JournalHeader header;
    header.file = Absolute(file);
    header.stream = streamName;
    header.device = id.volume;
    header.fileIndex = id.index;
    header.newLength = newBytes.size();
    header.newBlocks = newBytes.blocks();
    journal.headerSize = core::EncodeJournalHeader(header).size();

    ScopedHandle out(CreateFileA(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid()) {
        return JournalError(LastError("CreateFileA", part));
    }
    const auto fail = [&](Error error) -> Error {
        out.close();
        (void)DeleteFileA(part.c_str());  // a leftover part is cleared at the file's next open
        return error;
    };

    std::string buffer(kCopyChunk, '\0');
    core::BlockFingerprints old;
    std::uint64_t at = 0;
    for (;;) {
        std::size_t got = 0;
        if (!ReadAt(stream, at, buffer.data(), buffer.size(), got)) {
            return fail(LastError("ReadFile", display));
        }
        if (got == 0) {
            break;
        }
        const std::string_view chunk(buffer.data(), got);
        old.add(chunk);
        if (!WriteAt(out.get(), journal.headerSize + at, chunk)) {
            return fail(JournalError(LastError("WriteFile", part)));
        }
        at += got;
        if (got < buffer.size()) {
            break;
        }
    }
    header.oldLength = at;
    header.oldChecksum = old.total();
    journal.oldLength = at;
    if (!WriteAt(out.get(), 0, core::EncodeJournalHeader(header))) {
        return fail(JournalError(LastError("WriteFile", part)));
    }
    if (!FlushFileBuffers(out.get())) {
        return fail(JournalError(LastError("FlushFileBuffers", part)));
    }
    if (!out.close()) {
        return fail(JournalError(LastError("CloseHandle", part)));
    }
    // Write-through: the new name is on disk when the call returns.
    if (!MoveFileExA(part.c_str(), journal.path.c_str(), MOVEFILE_WRITE_THROUGH)) {
        return fail(JournalError(LastError("MoveFileExA", part)));
    }
    return journal;
}

// Puts the journal's old bytes back over the first upTo bytes of the
// stream, cuts it to its old length and flushes it. The journal goes only
// when all of that worked; otherwise the next open tries again.
Status RollBack(HANDLE stream, const Journal& journal, std::uint64_t upTo, const std::string& display) {
    ScopedHandle in(CreateFileA(journal.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in.valid()) {
        return LastError("CreateFileA", journal.path);
    }
    std::string buffer(static_cast<std::size_t>(std::min<std::uint64_t>(kCopyChunk, std::max<std::uint64_t>(upTo, 1))),
                       '\0');
    for (std::uint64_t at = 0; at < upTo;) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), upTo - at));
        std::size_t got = 0;
        if (!ReadAt(in.get(), journal.headerSize + at, buffer.data(), want, got)) {
            return LastError("ReadFile", journal.path);
        }
        if (got != want) {
            return MakeError(ERROR_HANDLE_EOF, "ReadFile", journal.path);
        }
        if (!WriteAt(stream, at, std::string_view(buffer.data(), want))) {
            return LastError("WriteFile", display);
        }
        at += want;
    }
    if (!CutAt(stream, journal.oldLength)) {
        return LastError("SetEndOfFile", display);
    }
    if (!FlushFileBuffers(stream)) {
        return LastError("FlushFileBuffers", display);
    }
    if (!in.close()) {
        return LastError("CloseHandle", journal.path);
    }
    // Left behind, it would be found holding the old bytes and go then.
    (void)DeleteFileA(journal.path.c_str());
    return Status();
}

ErrorOr<std::string> ReadAllAt(HANDLE handle, std::uint64_t offset, const std::string& display) {
    std::string bytes;
    std::string buffer(kCopyChunk, '\0');
    for (;;) {
        std::size_t got = 0;
        if (!ReadAt(handle, offset + bytes.size(), buffer.data(), buffer.size(), got)) {
            return LastError("ReadFile", display);
        }
        bytes.append(buffer.data(), got);
        if (got < buffer.size()) {
            return bytes;
        }
    }
}

struct FoundJournal {
    std::string path;
    core::JournalHeader header;
    std::size_t headerSize = 0;
};

std::optional<FoundJournal> ReadJournalHeader(const std::string& path) {
    ScopedHandle in(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in.valid()) {
        return std::nullopt;
    }
    std::string prefix(core::kJournalPrefixSize, '\0');
    std::size_t got = 0;
    if (!ReadAt(in.get(), 0, prefix.data(), prefix.size(), got) || got != prefix.size()) {
        return std::nullopt;
    }
    const std::optional<std::size_t> size = core::JournalHeaderSize(prefix);
    if (!size) {
        return std::nullopt;
    }
    std::string bytes(*size, '\0');
    if (!ReadAt(in.get(), 0, bytes.data(), bytes.size(), got) || got != bytes.size()) {
        return std::nullopt;
    }
    std::optional<core::JournalHeader> header = core::DecodeJournalHeader(bytes);
    if (!header) {
        return std::nullopt;
    }
    return FoundJournal{path, std::move(*header), *size};
}

Recovery Failed(Recovery report, Error error) {
    report.outcome = Recovery::Outcome::Failed;
    report.error = std::move(error);
    return report;
}

std::optional<Recovery> Settle(const std::string& file, const FoundJournal& found) {
    const std::string& streamName = found.header.stream;
    const std::string display = file + streamName;
    Recovery report;
    report.stream = streamName;
    report.journal = found.path;

    ScopedHandle in(CreateFileA(found.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!in.valid()) {
        return Failed(report, LastError("CreateFileA", found.path));
    }
    auto old = ReadAllAt(in.get(), found.headerSize, found.path);
    if (!old) {
        return Failed(report, old.error());
    }
    core::BlockFingerprints oldBlocks;
    oldBlocks.add(*old);
    if (old->size() != found.header.oldLength || oldBlocks.total() != found.header.oldChecksum) {
        // A damaged journal is no basis for changing the stream.
        return Failed(report, MakeError(ERROR_FILE_CORRUPT, "ReadFile", found.path));
    }
    in.close();

    ScopedHandle stream(CreateFileA(display.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!stream.valid()) {
        const DWORD code = GetLastError();
        if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
            return report;  // gone since: not ours to judge now
        }
        return Failed(report, MakeError(code, "CreateFileA", display));
    }
    auto current = ReadAllAt(stream.get(), 0, display);
    if (!current) {
        return Failed(report, current.error());
    }
    switch (core::ClassifyStream(found.header, *old, *current)) {
    case core::StreamState::Untouched:
    case core::StreamState::Complete:
        if (!DeleteFileA(found.path.c_str())) {
            return Failed(report, LastError("DeleteFileA", found.path));
        }
        return std::nullopt;
    case core::StreamState::Foreign:
        report.outcome = Recovery::Outcome::Kept;
        return report;
    case core::StreamState::Torn:
        break;
    }
    const Journal journal{found.path, found.headerSize, found.header.oldLength};
    if (Status back = RollBack(stream.get(), journal, journal.oldLength, display); !back) {
        return Failed(report, back.error());
    }
    if (!stream.close()) {
        return Failed(report, LastError("CloseHandle", display));
    }
    report.outcome = Recovery::Outcome::RolledBack;
    report.journal.clear();
    return report;
}

}  // namespace

ErrorOr<std::string> JournalFolder() {
    char base[MAX_PATH] = {};
    const HRESULT found = SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base);
    if (FAILED(found)) {
        return MakeError(static_cast<DWORD>(found), "SHGetFolderPathA", "CSIDL_LOCAL_APPDATA");
    }
    const std::string folder = std::string(base) + "\\Quorvent";
    if (!CreateDirectoryA(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        return LastError("CreateDirectoryA", folder);
    }
    return folder;
}

std::vector<Recovery> RecoverInterruptedSaves(const std::string& file) {
    std::vector<Recovery> reports;
    char base[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathA(nullptr, CSIDL_LOCAL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, base))) {
        return reports;
    }
    const std::string folder = std::string(base) + "\\Quorvent";

    // Opened for its identity only: no access, and folders are refused below.
    ScopedHandle target(CreateFileA(file.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!target.valid()) {
        return reports;
    }
    const std::optional<Identity> id = IdentityOf(target.get());
    target.close();
    if (!id) {
        return reports;
    }

    std::vector<std::string> names;
    WIN32_FIND_DATAA entry{};
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) {
        return reports;  // no folder: no save ever began here
    }
    do {
        names.emplace_back(entry.cFileName);
    } while (FindNextFileA(search, &entry));
    (void)FindClose(search);  // only read from: nothing to lose
    std::sort(names.begin(), names.end());

    const std::string prefix = IdentityPrefix(*id);
    const std::string absolute = Absolute(file);
    for (const std::string& name : names) {
        const std::string path = folder + "\\" + name;
        if (EndsWith(name, kPartSuffix)) {
            // Its save never got as far as touching the stream.
            if (name.compare(0, prefix.size(), prefix) == 0) {
                (void)DeleteFileA(path.c_str());
            }
            continue;
        }
        if (!EndsWith(name, kJournalSuffix)) {
            continue;
        }
        const std::optional<FoundJournal> found = ReadJournalHeader(path);
        if (!found) {
            continue;
        }
        const bool sameFile = found->header.device == id->volume && found->header.fileIndex == id->index;
        if (!sameFile) {
            if (found->header.file == absolute) {
                reports.push_back({Recovery::Outcome::Kept, found->header.stream, path, {}});
            }
            continue;
        }
        if (std::optional<Recovery> report = Settle(file, *found)) {
            reports.push_back(std::move(*report));
        }
    }
    return reports;
}

namespace win32 {

Status OverwriteInPlace(const std::string& file, const std::string& streamName, core::ByteSource& bytes) {
    const std::string display = file + streamName;
    // Deny-write sharing: others may read meanwhile, nobody may write.
    ScopedHandle stream(CreateFileA(display.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!stream.valid()) {
        return LastError("CreateFileA", display);
    }
    // A stream's handle reports the identity of the file it belongs to.
    const std::optional<Identity> id = IdentityOf(stream.get());
    if (!id) {
        return LastError("GetFileInformationByHandle", display);
    }
    // The journal says what the complete new bytes look like before the
    // first of them is written, so a first pass over them only takes their
    // fingerprints; they are made again for the write.
    core::BlockFingerprints newBytes;
    bytes.rewind();
    for (std::string_view piece = bytes.next(); !piece.empty(); piece = bytes.next()) {
        newBytes.add(piece);
    }
    auto journal = WriteJournal(stream.get(), *id, file, streamName, newBytes);
    if (!journal) {
        return journal.error();
    }
    // What the user hears of is the failure; should the rollback fail too,
    // the journal stays and the next open puts the old bytes back.
    const auto fail = [&](Error error, std::uint64_t touchedUpTo) -> Status {
        (void)RollBack(stream.get(), *journal, touchedUpTo, display);
        return error;
    };
    const std::uint64_t length = newBytes.size();

    // Space first: a full volume fails here, before any byte changes.
    if (length > journal->oldLength) {
        FILE_ALLOCATION_INFO allocation{};
        allocation.AllocationSize.QuadPart = static_cast<LONGLONG>(length);
        if (!SetFileInformationByHandle(stream.get(), FileAllocationInfo, &allocation, sizeof allocation)) {
            const DWORD code = GetLastError();
            if (code == ERROR_DISK_FULL || code == ERROR_HANDLE_DISK_FULL) {
                return fail(MakeError(code, "SetFileInformationByHandle", display), 0);
            }
            // Anything else: no reservation; a write that runs out of space is rolled back.
        }
    }

    std::optional<Error> failed;
    core::BlockFingerprints written;
    std::uint64_t at = 0;
    const auto put = [&](std::string_view run) {
        written.add(run);
        if (written.size() > length) {  // never past what the journal describes
            failed = MakeError(ERROR_INVALID_DATA, "WriteFile", display);
            return false;
        }
        if (!WriteAt(stream.get(), at, run)) {
            failed = LastError("WriteFile", display);
            return false;
        }
        at += run.size();
        return true;
    };
    try {
        (void)core::PutInBlockRuns(bytes, put);
    } catch (...) {
        (void)RollBack(stream.get(), *journal, journal->oldLength, display);
        throw;
    }
    if (failed) {
        return fail(std::move(*failed), journal->oldLength);
    }
    // Bytes other than those the journal describes would make a crash from
    // here on look like another program's change.
    if (written.size() != length || written.blocks() != newBytes.blocks()) {
        return fail(MakeError(ERROR_INVALID_DATA, "WriteFile", display), journal->oldLength);
    }
    // Writing past the old end made the stream as long as the new bytes;
    // only a shorter text leaves old bytes to cut off.
    if (length < journal->oldLength && !CutAt(stream.get(), length)) {
        return fail(LastError("SetEndOfFile", display), journal->oldLength);
    }
    if (!FlushFileBuffers(stream.get())) {
        return fail(LastError("FlushFileBuffers", display), journal->oldLength);
    }
    if (!stream.close()) {
        return LastError("CloseHandle", display);  // the journal stays for the next open
    }
    // The commit. Should the removal fail, the journal stays behind holding
    // bytes the stream no longer needs, and goes at the file's next open.
    (void)DeleteFileA(journal->path.c_str());
    return Status();
}

}  // namespace win32
}  // namespace quorvent::platform
