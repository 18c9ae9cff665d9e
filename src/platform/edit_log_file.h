// The edit logs' files in the per-user state folder, beside the journals:
// made new and locked by the window that writes one, appended to and synced
// as it goes; found again, and read when no running window holds them.
// Written once over the file operations each system implements.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_ops.h"
#include "platform/result.h"

namespace quorvent::platform {

// What the names of a file's logs start with: the file's identity, so that
// an open finds its own without reading the others.
std::string EditLogPrefix(const FileIdentity& identity);
// What those of new documents, which have no file, start with.
inline constexpr const char* kNoNameEditLogPrefix = "noname-";

// A log a window writes. Locked while it is open, so that nobody takes it
// for one left by a crash.
class EditLogFile {
public:
    static ErrorOr<EditLogFile> Create(FileOps& ops, const std::string& prefix);

    EditLogFile(EditLogFile&&) = default;
    EditLogFile& operator=(EditLogFile&&) = default;

    // Writes bytes after those written before. A write that fails leaves
    // the end where it was: the next one writes over what it left.
    Status append(std::string_view bytes);
    Status sync();
    // Closes the file and removes it.
    Status remove();
    const std::string& path() const { return path_; }

private:
    EditLogFile(FileOps& ops, std::string path, std::unique_ptr<OpenFile> file)
        : ops_(&ops), path_(std::move(path)), file_(std::move(file)) {}

    FileOps* ops_;
    std::string path_;
    std::unique_ptr<OpenFile> file_;
    std::uint64_t end_ = 0;
};

// A log found in the state folder.
struct FoundEditLog {
    std::string path;
    bool inUse = false;              // a running window holds it: not read
    std::unique_ptr<OpenFile> held;  // open and locked while the finder keeps it
    std::string bytes;
    std::optional<Error> error;  // why it could not be read
};

// Every log whose name starts with prefix (all of them for an empty one).
// A log nobody holds is read and stays locked until dropped, so that a
// second window starting meanwhile does not offer it too.
ErrorOr<std::vector<FoundEditLog>> FindEditLogs(FileOps& ops, const std::string& prefix);

// Drops the lock and removes the log.
Status RemoveEditLog(FileOps& ops, FoundEditLog& log);

}  // namespace quorvent::platform
