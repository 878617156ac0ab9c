#include "platform/web/running_clock.h"

#include <algorithm>

#include "platform/web/logging.h"

namespace tessivo::platform {

RunningClock::RunningClock(PageClock steady, QObject *parent) : QObject(parent), steady_(std::move(steady)) {
  if (!steady_) {
    elapsed_.start();
    steady_ = [this] { return elapsed_.elapsed(); };
  }
  connect(&timer_, &QTimer::timeout, this, &RunningClock::beat);
}

void RunningClock::start() {
  last_beat_ = steady_();
  beating_ = true;
  timer_.start(beat_interval_ms);
}

qint64 RunningClock::now() const {
  // Until an overdue beat comes, nobody can tell a stop that has just ended from a loop that runs
  // on: the clock stands at the beat's due time, and goes on from there, so that it never goes
  // back.
  const qint64 steady = steady_();
  return (beating_ ? std::min(steady, due()) : steady) - left_out_;
}

void RunningClock::beat() {
  const qint64 steady = steady_();
  if (const qint64 late = steady - due(); late >= late_after_ms) {
    left_out_ += late;
    qCDebug(web_log) << "the client did not run for" << late << "ms, which no wait on a page counts";
  }
  last_beat_ = steady;
}

}  // namespace tessivo::platform
