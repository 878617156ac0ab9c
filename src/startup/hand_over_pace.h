// How often a page may hand addresses to the default browser by navigating: a few at once, then
// one a second. A page that navigates in a loop must not start the browser over and over.
#pragma once

#include <chrono>
#include <utility>

namespace tessivo::startup {

class HandOverPace {
 public:
  using Clock = std::chrono::steady_clock;

  static constexpr double burst = 3;
  static constexpr std::chrono::milliseconds refill{1000};

  // True when a hand-over may go ahead now; it then counts.
  bool take(Clock::time_point now = Clock::now());
  // True once for every run of refused hand-overs, so that a flood costs one diagnostic line.
  bool first_refusal() { return !std::exchange(refusal_told_, true); }

 private:
  double allowance_ = burst;
  Clock::time_point last_{};
  bool started_ = false;
  bool refusal_told_ = false;
};

}  // namespace tessivo::startup
