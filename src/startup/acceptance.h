// The installer acceptance run's report: the client verifies the startup page's measurement,
// writes the result file and ends the process.
#pragma once

#include "platform/command_call.h"
#include "shell/app.h"

namespace tessivo::startup {

void report_desktop_startup(shell::App &app, const platform::CommandCall &call, platform::Reply reply);

}  // namespace tessivo::startup
