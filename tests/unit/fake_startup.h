// The application handle of fake_app.h with the startup road's own state beside it.
#pragma once

#include <chrono>

#include "fake_app.h"
#include "startup/startup.h"

namespace tessivo::test {

struct FakeStartup : FakeApp {
  startup::Startup startup{
      .app = app,
      // Short, so that tests of the watchdog take no time; they tell early from late by the
      // order of timers (timer_fence.h), never by the clock.
      .load_watchdog = std::chrono::milliseconds(100),
  };
};

}  // namespace tessivo::test
