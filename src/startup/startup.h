// What the startup road works with: the record every feature shares, the startup record, and
// what only the road uses: the load watchdog's interval, the pace of hand-overs to the default
// browser and the readiness check begun at process start.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include "core/app.h"
#include "platform/status.h"
#include "startup/hand_over_pace.h"
#include "startup/startup_state.h"

namespace tessivo::startup {

// A readiness check begun when the process started, so that it runs while the startup page
// loads and waits instead of after; the first open_workbench takes its answer. Main thread only.
struct EarlyCheck {
  bool finished = false;
  platform::Status outcome;  // the check's answer once finished
  std::chrono::steady_clock::time_point finished_at;
  // The open_workbench that took the check while it ran, waiting for its answer.
  std::function<void(platform::Status)> taker;
};

struct Startup {
  core::App &app;
  // Lives from start to exit; every load watchdog holds a reference of its own, so that the
  // record outlives any single command.
  std::shared_ptr<StartupState> state = std::make_shared<StartupState>();
  // How long a watched load of the workbench may go without an accepted report before the
  // startup page comes back: a page that has said nothing this long never will, and the user gets
  // a retry. Tests give a shorter one.
  std::chrono::milliseconds load_watchdog = std::chrono::seconds(20);
  // How often the workbench's navigations may start the default browser; main thread only.
  HandOverPace browser_pace{};
  // Until an open_workbench takes it; main thread only.
  std::shared_ptr<EarlyCheck> early_check{};
  // Tells a workbench page that has reported ready after the last one's process died what the
  // dead page had been told: a running worker's state, which the local components keep. The
  // client joins the two.
  std::function<void()> new_page_after_death{};
};

}  // namespace tessivo::startup
