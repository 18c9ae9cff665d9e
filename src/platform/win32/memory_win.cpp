// The memory Windows could give: the available physical memory.
#include <windows.h>

#include "platform/memory.h"
#include "platform/win32/errors_win.h"

namespace quorvent::platform {

ErrorOr<std::uint64_t> AvailableMemory() {
    MEMORYSTATUSEX status{};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return win32::LastError("GlobalMemoryStatusEx", "");
    return static_cast<std::uint64_t>(status.ullAvailPhys);
}

}  // namespace quorvent::platform
