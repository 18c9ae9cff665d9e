// What the command line asks of the program, read before the window exists.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvent::app {

enum class StartAction { Run, Help, Version, UnknownOption };

struct StartRequest {
    StartAction action = StartAction::Run;
    // The file to open at start, when one is named.
    std::optional<std::string> file;
    // The option not understood, for UnknownOption.
    std::string option;
};

// args: the arguments after the program's name, Qt's own options taken out.
// Only the first one counts: --help or -h, --version or -v, "--" (the next
// argument is the file, whatever it starts with), any other word starting
// with "-" (an unknown option), or the file itself ("-" alone is a file).
StartRequest ReadArguments(const std::vector<std::string>& args);

// The position of the first "--" in argv, or argc when there is none. Qt is
// shown only the arguments before it, so a file named like one of Qt's
// options (-style, -reverse) still reaches the program as a file.
int OptionsEnd(int argc, const char* const* argv);

// True for an argument that reads as an option of ours, understood or not,
// before Qt has taken its own (which start with a single "-") out.
bool IsLongOption(const std::string& arg);

// The texts --help and --version print, each ending in a line break.
std::string HelpText(const std::string& version);
std::string VersionText(const std::string& version);
// What an unknown option prints to standard error; the program exits 2.
std::string UnknownOptionText(const std::string& option);

}  // namespace quorvent::app
