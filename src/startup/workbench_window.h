// Turns a successful readiness check into the workbench window, and keeps that window on the
// service while outside addresses it may leave for go to the default browser.
#pragma once

#include <chrono>

#include "core/app.h"
#include "platform/command_call.h"

namespace tessivo::startup {

// Waits for an old workbench window to go away: this many checks, this far apart.
inline constexpr int close_wait_checks = 40;
inline constexpr int close_wait_interval_ms = 25;
// How long the answer of the check begun at process start stands for the first open_workbench.
inline constexpr std::chrono::seconds early_check_fresh_for{10};

// Gets the road to the workbench ready while the startup page loads and waits: the readiness
// check begins at once, and once the loop runs the shell prepares the workbench window's page
// and its render process. Nothing of it is seen, and no request for the workbench leaves
// before a check has passed. Acceptance runs, which never contact the service, get none of it.
void prepare_workbench(core::App &app);

void open_workbench(core::App &app, const platform::CommandCall &call, platform::Reply reply);

// Allows or cancels one top-level navigation of the workbench window.
bool workbench_navigation_allowed(core::App &app, const QUrl &target);

}  // namespace tessivo::startup
