// SIGTERM as a flag on POSIX.
#include <signal.h>

#include <cstring>

#include "platform/termination.h"

namespace quorvent::platform {
namespace {

volatile sig_atomic_t g_requested = 0;

void OnTerminate(int) { g_requested = 1; }

}  // namespace

void CatchTerminationRequests() {
    struct sigaction action;
    std::memset(&action, 0, sizeof action);
    action.sa_handler = OnTerminate;
    sigemptyset(&action.sa_mask);
    // Without SA_RESTART a blocking call (a write of the log) would fail
    // with EINTR; with it the call goes on and the flag waits.
    action.sa_flags = SA_RESTART;
    // Only fails for an invalid signal number; SIGTERM is valid everywhere.
    (void)sigaction(SIGTERM, &action, nullptr);
}

bool TerminationRequested() { return g_requested != 0; }

}  // namespace quorvent::platform
