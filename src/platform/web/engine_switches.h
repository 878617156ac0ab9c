// Switches the engine takes from the environment when it starts: how a page behaves while its
// window is hidden.
#pragma once

namespace tessivo::platform {

// Adds the client's switches to QTWEBENGINE_CHROMIUM_FLAGS, after any the user set there. Must
// run before the first web profile or page is made.
void add_engine_switches();

}  // namespace tessivo::platform
