// What the command line asks of the program, read before the window exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvent::app {

enum class StartAction { Run, Help, Version };

struct StartRequest {
    StartAction action = StartAction::Run;
    // The file to open at start, when one is named.
    std::optional<std::string> file;
};

// args: the arguments after the program's name, Qt's own options taken out.
// Only the first one counts: --help, --version, "--" (the next argument is
// the file, whatever it starts with) or the file itself.
StartRequest ReadArguments(const std::vector<std::string>& args);

// The position of the first "--" in argv, or argc when there is none. Qt is
// shown only the arguments before it, so a file named like one of Qt's
// options (-style, -reverse) still reaches the program as a file.
int OptionsEnd(int argc, const char* const* argv);

// The texts --help and --version print, each ending in a line break.
std::string HelpText(const std::string& version);
std::string VersionText(const std::string& version);

}  // namespace quorvent::app
