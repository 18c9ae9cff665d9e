// The application's start without a display to show its window on.
#pragma once

#include <string>

namespace quorvent::app {

// Held while QApplication is made. Qt ends a process that reaches no display
// with abort() and advice to reinstall; while a guard lives, that end is a
// message naming the display settings and exit status 1 instead. Qt's other
// messages of that time are held back and passed on when the guard goes.
class DisplayGuard {
public:
    DisplayGuard();
    ~DisplayGuard();
    DisplayGuard(const DisplayGuard&) = delete;
    DisplayGuard& operator=(const DisplayGuard&) = delete;
};

// What the program prints when no display can be reached, from the values
// of DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM (null: not set).
std::string NoDisplayText(const char* display, const char* waylandDisplay, const char* platform);

}  // namespace quorvent::app
