// What the process sets up once at start and undoes at its end.
#pragma once

#include <string>
#include <vector>

namespace quorvent::platform {

// The program's arguments as the platform's paths take them: argv itself
// where it holds the system's bytes; on Windows, whose argv is the code
// page's best fit of what was typed, the wide command line as UTF-8 (an
// argument with a lone surrogate stays as argv has it).
std::vector<std::string> ProgramArguments(int argc, char** argv);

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
