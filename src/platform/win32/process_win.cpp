// Process set-up on Windows: the GUI thread's COM apartment, the arguments
// from the wide command line.
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>

#include <clocale>
#include <optional>

#include "platform/process.h"
#include "platform/win32/text_win.h"

namespace quorvent::platform {

ProcessScope::ProcessScope() {
    std::setlocale(LC_ALL, "");
    comInitialised_ = SUCCEEDED(CoInitialize(nullptr));
}

ProcessScope::~ProcessScope() {
    if (comInitialised_) CoUninitialize();
}

std::vector<std::string> ProgramArguments(int argc, char** argv) {
    std::vector<std::string> arguments(argv, argv + argc);
    int count = 0;
    LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
    // The runtime splits argv by the same rules; where the two disagree on
    // the count, argv is all there is.
    if (wide == nullptr) return arguments;
    if (count == argc) {
        for (int i = 0; i < count; ++i) {
            if (std::optional<std::string> utf8 = win32::WideToUtf8(wide[i]))
                arguments[static_cast<std::size_t>(i)] = *utf8;
        }
    }
    (void)LocalFree(wide);  // only read from: nothing to lose
    return arguments;
}

}  // namespace quorvent::platform
