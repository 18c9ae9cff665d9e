// The user's state folder (journals, edit logs) is the user's alone: others
// who could write in it could plant a journal that rewrites the user's files
// or an edit log offered as the user's own typing. What its checks found
// that the user should hear of.
#pragma once

#include <optional>
#include <string>

#include "platform/result.h"

namespace quorvent::platform {

struct StateFolderNotice {
    enum class Kind {
        Tightened,  // the user's own folder was open to others; it is the user's alone now
        Refused,    // a link, another user's folder or no folder: not used, saves that need a journal are refused
    };
    enum class Reason {
        None,
        Link,          // a symbolic link in the folder's place
        NotAFolder,    // a file or something else in its place
        NotOwned,      // another user's folder
        NotTightened,  // the user's, open to others, and its modes could not be changed
    };
    Kind kind = Kind::Refused;
    Reason reason = Reason::None;  // Refused: which
    std::string folder;
    unsigned oldMode = 0;  // Tightened: the permission bits it had
    Error error;           // Refused: why
};

// Makes and checks the folder, as every journal and log does before it is
// made, and gives what the checks since the last call found that the user
// has not been told yet: each finding once per process.
std::optional<StateFolderNotice> CheckStateFolder();

}  // namespace quorvent::platform
