// The memory Linux could give: MemAvailable in /proc/meminfo.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/memory.h"

namespace quorvent::platform {

// Scans line by line up to the first MemAvailable entry; a failed open or no such entry gives an
// Error.
ErrorOr<std::uint64_t> AvailableMemory() {
    constexpr const char* kPath = "/proc/meminfo";
    std::FILE* info = std::fopen(kPath, "re");
    if (!info) {
        // Saved first, since later library calls may change errno.
        const int code = errno;
        return Error{code, "fopen", kPath, std::strerror(code)};
    }
    char line[256];
    unsigned long long kib = 0;
    bool found = false;
    while (!found && std::fgets(line, sizeof line, info)) found = std::sscanf(line, "MemAvailable: %llu kB", &kib) == 1;
    std::fclose(info);
    // Code 0, as no system call's errno describes a missing entry.
    if (!found) return Error{0, "read", kPath, "MemAvailable がありません"};
    // The kernel's kB is 1024 bytes: 2048 gives 2097152.
    return static_cast<std::uint64_t>(kib) * 1024;
}

}  // namespace quorvent::platform
