// Spins the Qt event loop until a condition holds or time runs out (QTRY_VERIFY_WITH_TIMEOUT works too).
#pragma once

#include <chrono>
#include <functional>

namespace tessivo::test {

// Returns true as soon as `condition` is true; false once `timeout` has passed.
// The condition is checked first without waiting, then about every 20 ms while
// events (network replies, process output) keep being delivered.
bool wait_until(const std::function<bool()> &condition, std::chrono::milliseconds timeout);

}  // namespace tessivo::test
