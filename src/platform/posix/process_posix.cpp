// Process set-up on POSIX systems.
#include <clocale>

#include "platform/process.h"

namespace quorvent::platform {

ProcessScope::ProcessScope() { std::setlocale(LC_ALL, ""); }

ProcessScope::~ProcessScope() = default;

std::vector<std::string> ProgramArguments(int argc, char** argv) { return {argv, argv + argc}; }

}  // namespace quorvent::platform
