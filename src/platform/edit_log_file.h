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

// What the names of a file's logs start with: made from the file's absolute
// path, so that the next open of the path finds its logs without reading
// the others, whatever file is at the path by then.
std::string EditLogPrefix(const std::string& absolutePath);
// No log is read that is longer than this: far more than a session's typing
// over the largest pages the editor holds, and a bound on what a file put
// under a log's name can make the program take into memory.
inline constexpr std::uint64_t kEditLogLimit = std::uint64_t{1} << 30;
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
// second window starting meanwhile does not offer it too. One longer than
// limit is not read: its error is of Error::Kind::OverLimit.
ErrorOr<std::vector<FoundEditLog>> FindEditLogs(FileOps& ops, const std::string& prefix,
                                                std::uint64_t limit = kEditLogLimit);

// Drops the lock and removes the log.
Status RemoveEditLog(FileOps& ops, FoundEditLog& log);

}  // namespace quorvent::platform
