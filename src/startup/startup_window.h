// The startup window, which shows the embedded startup page, and the initialization script that
// every page of the startup and workbench windows runs before its own scripts.
#pragma once

#include "platform/shell.h"

namespace tessivo::startup {

inline constexpr char startup_label[] = "startup";
inline constexpr char workbench_label[] = "main";

// Creates the startup window; the shell's window-creation error is passed on unchanged.
platform::Status create_startup_window(platform::Shell &shell);

// The prelude of page globals followed by the page script, as the environment is now.
QString build_init_script();

}  // namespace tessivo::startup
