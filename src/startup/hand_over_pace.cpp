#include "startup/hand_over_pace.h"

#include <algorithm>

namespace tessivo::startup {

bool HandOverPace::take(Clock::time_point now) {
  if (started_) {
    const double earned = std::chrono::duration<double>(now - last_) / refill;
    allowance_ = std::min(burst, allowance_ + std::max(0.0, earned));
  }
  started_ = true;
  last_ = now;
  if (allowance_ < 1) return false;
  allowance_ -= 1;
  refusal_told_ = false;
  return true;
}

}  // namespace tessivo::startup
