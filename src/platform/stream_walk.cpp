#include "platform/stream_walk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "platform/streams.h"

namespace quorvent::platform {

bool WalkForStreams(const std::string& folder, const std::atomic<bool>& cancel,
                    const std::function<void(FileWithStreams)>& found,
                    const std::function<void(const WalkProgress&)>& progress) {
    namespace fs = std::filesystem;
    WalkProgress done;
    std::error_code error;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, error);
    if (error) {
        ++done.failures;
        progress(done);
        return true;
    }
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (cancel.load()) {
            progress(done);
            return false;
        }
        if (error) {
            // A folder that cannot be read costs its own entries alone.
            ++done.failures;
            error.clear();
            continue;
        }
        // The kinds come from the folder's listing where it gives them: no
        // stat per entry. A link is never followed (it could lead out of the
        // folder or round in a circle).
        const bool link = it->is_symlink(error);
        if (!error && link) continue;
        const bool folder = !error && it->is_directory(error);
        const bool regular = !error && !folder && it->is_regular_file(error);
        if (error) {
            ++done.failures;
            error.clear();
            continue;
        }
        if (folder) {
            ++done.folders;
            continue;
        }
        if (!regular) continue;
        ++done.files;
        const std::string path = it->path().string();
        ErrorOr<std::vector<core::StreamEntry>> listed = ListNamedStreams(path);
        if (!listed) {
            ++done.failures;
        } else if (!listed->empty()) {
            FileWithStreams file{path, std::move(*listed), 0};
            std::sort(file.streams.begin(), file.streams.end(),
                      [](const core::StreamEntry& a, const core::StreamEntry& b) { return a.name < b.name; });
            for (const core::StreamEntry& entry : file.streams) file.totalBytes += entry.size;
            found(std::move(file));
        }
        if (done.files % 256 == 0) progress(done);
    }
    progress(done);
    return true;
}

}  // namespace quorvent::platform
