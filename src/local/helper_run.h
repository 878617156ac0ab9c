// The pace at which the helpers' output is taken: no faster than the workbench page runs the
// callbacks it causes.
#pragma once

#include "shell/app.h"

namespace tessivo::local {

// True while the workbench page has more callbacks waiting than it should: the helper's output
// is then left in its pipe until the page catches up.
bool workbench_is_behind(shell::App &app);

}  // namespace tessivo::local
