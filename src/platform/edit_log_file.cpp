// The edit logs' files, once for every system, over its file operations.
#include "platform/edit_log_file.h"

#include <algorithm>

#include "core/edit_log.h"
#include "core/fingerprint.h"
#include "core/journal.h"

namespace quorvent::platform {
namespace {

// Every byte of a log opened for reading, when there are no more than
// limit; its length is asked first, so that a far larger file (a sparse
// one) is never taken in. Bytes that do not begin as a log do are not read
// past their start: they are no log of ours, whatever follows.
ErrorOr<std::string> ReadLog(FileOps& ops, OpenFile& file, const std::string& path, std::uint64_t limit) {
    auto length = file.length();
    if (!length) return length.error();
    if (*length > limit) return OverLimit(ops, path);
    std::string bytes;
    std::string buffer(std::size_t{1} << 20, '\0');
    for (;;) {
        auto got = file.readAt(bytes.size(), buffer.data(), buffer.size());
        if (!got) return got.error();
        if (bytes.size() + *got > limit) return OverLimit(ops, path);
        bytes.append(buffer.data(), *got);
        if (*got == 0) return bytes;
        const std::size_t magic = std::min(bytes.size(), core::kEditLogMagic.size());
        if (bytes.compare(0, magic, core::kEditLogMagic.substr(0, magic)) != 0) return bytes;
    }
}

}  // namespace

std::string EditLogPrefix(const std::string& absolutePath) { return HexName(core::Checksum64(absolutePath)) + "-"; }

ErrorOr<EditLogFile> EditLogFile::Create(FileOps& ops, const std::string& prefix) {
    auto folder = ops.journalFolder(true);
    if (!folder) return folder.error();
    // A log of an earlier process that had the same number may still be
    // there: the next name is taken then.
    static unsigned counter = 0;
    for (int attempt = 0;; ++attempt) {
        const std::string path =
            ops.pathIn(*folder, prefix + HexName(ops.processId()) + "-" + HexName(++counter) + core::kEditLogSuffix);
        auto created = ops.createJournal(path);
        if (!created) {
            if (attempt < 100 && ops.identity(path)) continue;
            return created.error();
        }
        // Nobody else can hold the lock of a file just made; a volume
        // without locks only loses the guard against a second window.
        (void)(*created)->tryLock();
        return EditLogFile(ops, path, std::move(*created));
    }
}

Status EditLogFile::append(std::string_view bytes) {
    if (Status written = file_->writeAt(end_, bytes); !written) return written;
    end_ += bytes.size();
    return {};
}

Status EditLogFile::sync() { return file_->sync(); }

Status EditLogFile::remove() {
    if (file_) {
        // Removed whatever the close says: nothing more is written to it.
        (void)file_->close();
        file_.reset();
    }
    return ops_->remove(path_);
}

ErrorOr<std::vector<FoundEditLog>> FindEditLogs(FileOps& ops, const std::string& prefix, std::uint64_t limit) {
    std::vector<FoundEditLog> found;
    auto folder = ops.journalFolder(false);
    if (!folder) return folder.error();
    // No folder yet: no log was ever written.
    if (!ops.identity(*folder)) return found;
    auto names = ops.listFolder(*folder);
    if (!names) return names.error();
    for (const std::string& name : *names) {
        if (name.compare(0, prefix.size(), prefix) != 0 || !core::EndsWith(name, core::kEditLogSuffix)) continue;
        FoundEditLog log;
        log.path = ops.pathIn(*folder, name);
        auto opened = ops.openJournal(log.path);
        if (!opened) {
            log.error = opened.error();
            found.push_back(std::move(log));
            continue;
        }
        auto locked = (*opened)->tryLock();
        if (locked && !*locked) {
            log.inUse = true;
            found.push_back(std::move(log));
            continue;
        }
        auto bytes = ReadLog(ops, **opened, log.path, limit);
        if (bytes)
            log.bytes = std::move(*bytes);
        else
            log.error = bytes.error();
        log.held = std::move(*opened);
        found.push_back(std::move(log));
    }
    return found;
}

Status RemoveEditLog(FileOps& ops, FoundEditLog& log) {
    if (log.held) {
        (void)log.held->close();  // only read from: nothing to lose
        log.held.reset();
    }
    return ops.remove(log.path);
}

}  // namespace quorvent::platform
