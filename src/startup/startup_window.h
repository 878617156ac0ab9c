// The startup window, which shows the embedded startup page, and the initialization script that
// every page of the startup and workbench windows runs before its own scripts.
#pragma once

#include "core/window_labels.h"
#include "platform/shell.h"

namespace tessivo::startup {

// Creates the startup window; the shell's window-creation error is passed on unchanged. `in_tray`
// (a start at login): the window is not put on screen, but its page runs as a shown one does, so
// that the workbench is opened behind it as at any start.
platform::Status create_startup_window(platform::Shell &shell, bool in_tray = false);

// The prelude of page globals followed by the page script, as the environment is now.
QString build_init_script();

}  // namespace tessivo::startup
