// What the local components work with: the record every feature shares, and what is theirs
// alone: the running worker's handle and the bounds on the helpers.
#pragma once

#include <memory>

#include "core/app.h"
#include "local/helper_bounds.h"
#include "local/local_worker_state.h"

namespace tessivo::local {

struct Local {
  core::App &app;
  LocalWorkerState worker{};
  // The logins now running, which decide whether one more may start; main thread only.
  std::shared_ptr<RunningLogins> logins = std::make_shared<RunningLogins>();
  // How long a post-reading or profile-removal helper may run before it is ended and its command
  // fails. Tests give shorter ones.
  HelperTimeLimits helper_limits{};
};

}  // namespace tessivo::local
