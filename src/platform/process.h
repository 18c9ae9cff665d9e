// What the process sets up once at start and undoes at its end.
#pragma once

namespace quorvent::platform {

// Lives for the whole program: makes 8-bit text follow the user's locale and,
// on Windows, initialises COM for the GUI thread (the volume check needs it),
// uninitialising it at the end when that succeeded.
class ProcessScope {
public:
    ProcessScope();
    ~ProcessScope();
    ProcessScope(const ProcessScope&) = delete;
    ProcessScope& operator=(const ProcessScope&) = delete;

private:
    [[maybe_unused]] bool comInitialised_ = false;  // only the Windows side has COM
};

}  // namespace quorvent::platform
