// Turns a successful readiness check into the workbench window, and keeps that window on the
// service while outside addresses it may leave for go to the default browser.
#pragma once

#include <chrono>

#include "platform/command_call.h"
#include "startup/startup.h"

namespace tessivo::startup {

// Waits for an old workbench window to go away: this many checks, this far apart.
inline constexpr int close_wait_checks = 40;
inline constexpr int close_wait_interval_ms = 25;
// How long the answer of the check begun at process start stands for the first open_workbench.
inline constexpr std::chrono::seconds early_check_fresh_for{10};

// Begins the readiness check at process start, so that it runs while the startup page loads and
// waits; the page's first open_workbench takes its answer. No request for the workbench leaves
// before a check has passed. Acceptance runs, which never contact the service, get none of it.
void begin_early_check(Startup &startup);

void open_workbench(Startup &startup, const platform::CommandCall &call, platform::Reply reply);

// Allows or cancels one top-level navigation of the workbench window.
bool workbench_navigation_allowed(Startup &startup, const QUrl &target);

}  // namespace tessivo::startup
