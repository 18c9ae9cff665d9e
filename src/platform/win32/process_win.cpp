// Process set-up on Windows: the GUI thread's COM apartment.
#include <objbase.h>
#include <windows.h>

#include <clocale>

#include "platform/process.h"

namespace quorvent::platform {

ProcessScope::ProcessScope() {
    std::setlocale(LC_ALL, "");
    comInitialised_ = SUCCEEDED(CoInitialize(nullptr));
}

ProcessScope::~ProcessScope() {
    if (comInitialised_) CoUninitialize();
}

}  // namespace quorvent::platform
