// Turns a successful readiness check into the workbench window, and keeps that window on the
// service while outside addresses it may leave for go to the default browser.
#pragma once

#include "core/app.h"
#include "platform/command_call.h"

namespace tessivo::startup {

// Waits for an old workbench window to go away: this many checks, this far apart.
inline constexpr int close_wait_checks = 40;
inline constexpr int close_wait_interval_ms = 25;

void open_workbench(core::App &app, const platform::CommandCall &call, platform::Reply reply);

// Allows or cancels one top-level navigation of the workbench window.
bool workbench_navigation_allowed(core::App &app, const QUrl &target);

}  // namespace tessivo::startup
