// How a benchmark child waits for the window: until its event loop is idle,
// or until work that went on beside it is over.
#pragma once

#include <chrono>

namespace quorvent::app {
class TForm1;
}

namespace quorvent::bench {

using Clock = std::chrono::steady_clock;

long long Since(Clock::time_point from);

// Until the event loop has nothing left to do: a zero timer runs at idle
// priority, after every posted event (layouts, updates, paints) is handled.
void WaitIdle();

// An open or a save that went on beside the window, waited for as the user
// waits: the window's events run meanwhile.
void WaitForWork(const app::TForm1& form);

}  // namespace quorvent::bench
