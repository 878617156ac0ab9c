// The installer acceptance run's report: the client verifies the startup page's measurement,
// writes the result file and ends the process.
#pragma once

#include "core/app.h"
#include "platform/command_call.h"

namespace tessivo::acceptance {

void report_desktop_startup(core::App &app, const platform::CommandCall &call, platform::Reply reply);

}  // namespace tessivo::acceptance
