// Ends the event loop in order when the system asks the client to end (SIGTERM, SIGINT, SIGHUP),
// so that the exit handling runs and no helper outlives the client.
#pragma once

namespace tessivo::platform {

void quit_on_termination_signals();

}  // namespace tessivo::platform
