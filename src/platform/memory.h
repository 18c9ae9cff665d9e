// How much memory the system could give the program now, for refusing a
// stream that would not fit before any of it is read.
#pragma once

#include <cstdint>

#include "platform/result.h"

namespace quorvent::platform {

// The bytes the system could give without swapping what other programs
// hold: Linux's own estimate (MemAvailable), Windows' available physical
// memory. An error when the system does not tell.
ErrorOr<std::uint64_t> AvailableMemory();

}  // namespace quorvent::platform
