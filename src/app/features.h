// The client's parts as the command table and the tray reach them: the record every feature
// shares, and the features that keep state of their own. The client owns them all.
#pragma once

#include "core/app.h"
#include "local/local.h"

namespace tessivo::app {

struct Features {
  core::App &app;
  local::Local &local;
};

}  // namespace tessivo::app
