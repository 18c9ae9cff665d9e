// The system's request that the process end (SIGTERM on POSIX; the
// console's close, log-off and shutdown events on Windows), heard as a flag
// that the program looks at, since nothing else may run inside a handler.
#pragma once

namespace quorvent::platform {

// From now on a request sets the flag instead of ending the process.
void CatchTerminationRequests();
bool TerminationRequested();

}  // namespace quorvent::platform
