// The installer acceptance run's report: the client verifies the startup page's measurement,
// writes the result file and ends the process.
#pragma once

#include <QString>
#include <cstdint>

#include "core/app.h"
#include "platform/command_call.h"

namespace tessivo::acceptance {

struct StartupReport {
  QString scenario;
  bool content_ready = false;
  std::uint32_t attempts = 0;
};

void report_desktop_startup(core::App &app, const platform::CommandCall &call, const StartupReport &report,
                            platform::Reply reply);

}  // namespace tessivo::acceptance
