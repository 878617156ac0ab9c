#include "local/helper_run.h"

#include "startup/startup_window.h"

namespace tessivo::local {

namespace {

// Callbacks a page may have waiting before the helper's output waits for it.
constexpr int max_waiting_callbacks = 64;

}  // namespace

bool workbench_is_behind(shell::App &app) {
  const platform::Window *window = app.shell.window(QString::fromLatin1(startup::workbench_label));
  return window && window->pending_evaluations() > max_waiting_callbacks;
}

}  // namespace tessivo::local
