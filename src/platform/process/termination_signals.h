// How the client ends: in order when the system asks it to (SIGTERM, SIGINT, SIGHUP, the desktop
// session's end), so that the exit handling runs, no helper outlives the client and the web
// profile reaches the disk; and for certain, should that order ever hang.
#pragma once

#include <chrono>

namespace tessivo::platform {

void quit_on_termination_signals();

// Ends the process with `code` once `limit` has passed, whatever the main thread is doing then.
void end_process_after(std::chrono::seconds limit, int code);

}  // namespace tessivo::platform
