// How one window works where a program and its tests differ: given to the
// window when it is made and handed down to the parts it belongs to. The
// defaults are the program's figures, with the edit log off.
#pragma once

namespace quorvent::app {

// Long work (long_work.h).
struct WorkTimings {
    // Most opens and saves are over within a second; a dialog that shows
    // and goes in that time only costs them more.
    int dialogDelayMs = 1000;
    // How long a call waits for its work before the window goes on without
    // it. A wait this short is not seen; a small file is then opened or
    // saved by the time the call returns, as a caller would expect.
    int atOnceMs = 100;
    // Work known to be big goes aside at once: waiting would only stall
    // the window.
    int bigAtOnceMs = 0;
};

// The edit log (edit_log.h).
struct EditLogSettings {
    // Off, a window writes, finds and offers nothing: a test of something
    // else leaves no log behind.
    bool enabled = false;
    // What is typed is on disk this long after typing pauses, and at the
    // latest this long after it was typed; 0 is the log's own figure.
    int pauseMs = 0;
    int longestMs = 0;
};

struct WindowSettings {
    WorkTimings work;
    EditLogSettings editLog;
    // The look before a save at whether another program wrote the file
    // since; off only to measure what it costs.
    bool overwriteCheck = true;
    // Off, the window neither reads nor writes the user's kept settings
    // (kept_settings.h): a test's window starts as a first start does and
    // leaves nothing for the next.
    bool keepSettings = false;
};

}  // namespace quorvent::app
