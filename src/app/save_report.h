// What the window tells the user about a failed save (each page and why),
// about an earlier save that the opening of a file had to settle, and about
// the state folder that keeps the journals and edit logs, and about typing
// its edit log cannot keep.
#pragma once

#include <QString>
#include <string>
#include <vector>

#include "platform/journal.h"
#include "platform/result.h"
#include "platform/state_folder.h"

namespace quorvent::app {

struct PageFailure {
    std::string streamPath;  // display form: the file path followed by the stream name
    platform::Error error;
};

// Why a call failed, in plain Japanese, followed by the system's own text.
QString FailureReason(const platform::Error& error);

// The details of the save warning: one entry per page that failed.
QString SaveFailureDetails(const std::vector<PageFailure>& failures);

// One message about the journals an opening settled; empty when there is
// nothing to tell. warning is set when something could not be put back.
QString RecoveryMessage(const std::string& file, const std::vector<platform::Recovery>& reports, bool& warning);

// The message at start about what the state folder's check found.
QString StateFolderMessage(const platform::StateFolderNotice& notice);

// Why the edit log could not be made or written, in one line.
QString KeepingFailureReason(const platform::Error& error);

}  // namespace quorvent::app
