// Failures the user is not asked about go to the log with the call, the
// path and the system's text, so none of them passes unseen.
#pragma once

#include <string>

#include "platform/result.h"

namespace quorvent::app {

void LogFailure(const platform::Error& error);

// A failure that came as an exception: what was being done, on which path.
void LogFailure(const char* what, const std::string& path, const char* text);

}  // namespace quorvent::app
