// The state folder on POSIX: made private, checked to be a real folder of
// the user's alone before each use, and the files in it opened only when
// they are regular files of the user's, never through a link.
#pragma once

#include <sys/types.h>

#include <string>

#include "platform/result.h"

namespace quorvent::platform::posix {

// $XDG_STATE_HOME/quorvent (by default ~/.local/state/quorvent), made with
// each missing parent (0700) when make is set, and checked: a folder of the
// user's open to others is tightened, anything else is refused. A folder
// that is not there yet is given when make is not set: nothing is in it.
ErrorOr<std::string> PrivateStateFolder(bool make);

// A descriptor of path only when it is a regular file owned by the user;
// otherwise an error and the file left as it is.
ErrorOr<int> OpenOwnFile(const std::string& path, int flags);

}  // namespace quorvent::platform::posix
