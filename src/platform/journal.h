// Saving in place without tearing a stream. Before a save overwrites a
// stream that exists, its old bytes go into a journal in a per-user state
// folder; the journal goes once the new bytes are on disk. A save that fails
// part-way puts the old bytes back at once; one cut short by a crash is put
// back the next time the file is opened.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"

namespace quorvent::platform {

// The folder that holds the journals: $XDG_STATE_HOME/quorvent (by default
// ~/.local/state/quorvent) on Linux, the local application-data folder on
// Windows. Made when missing.
ErrorOr<std::string> JournalFolder();

struct Recovery {
    enum class Outcome {
        RolledBack,  // the stream held a save cut short; its old bytes are back
        Kept,        // another program changed the stream since; nothing was rolled back
        Failed,      // the old bytes could not be put back
    };
    Outcome outcome = Outcome::Kept;
    std::string stream;   // the stream name, empty for the main stream
    std::string journal;  // where the earlier bytes are, while the journal stays
    std::optional<Error> error;
};

// Settles the journals of saves to file that never reached their end. A
// stream that holds exactly its old or its complete new bytes needs nothing,
// and its journal just goes; only what the user should hear of is returned.
std::vector<Recovery> RecoverInterruptedSaves(const std::string& file);

}  // namespace quorvent::platform
