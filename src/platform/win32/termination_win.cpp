// The console's close, log-off and shutdown events as a flag on Windows.
#include <windows.h>

#include <atomic>

#include "platform/termination.h"

namespace quorvent::platform {
namespace {

std::atomic<bool> g_requested{false};

BOOL WINAPI OnControl(DWORD event) {
    switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        g_requested = true;
        // The process ends when the handler returns: the program is given
        // a moment to look at the flag first.
        Sleep(2000);
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void CatchTerminationRequests() {
    // Fails only without a console, where these events never come.
    (void)SetConsoleCtrlHandler(OnControl, TRUE);
}

bool TerminationRequested() { return g_requested; }

}  // namespace quorvent::platform
