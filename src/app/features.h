// The client's parts as the command table and the tray reach them: the record every feature
// shares, and the features that keep state of their own. The client owns them all.
#pragma once

#include "core/app.h"
#include "local/local.h"
#include "startup/startup.h"

namespace tessivo::app {

struct Features {
  core::App &app;
  startup::Startup &startup;
  local::Local &local;
};

}  // namespace tessivo::app
