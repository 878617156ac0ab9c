// The application handle over a fake window set, with what the client would do to the process
// (exit, tray removal) recorded instead of done.
#pragma once

#include <QObject>
#include <chrono>

#include "core/app.h"
#include "fake_shell.h"

namespace tessivo::test {

struct FakeApp {
  QObject lifetime;
  FakeShell shell;
  int exit_code = -1;
  bool tray_removed = false;
  core::App app{
      .shell = shell,
      .startup = std::make_shared<core::StartupState>(),
      .remove_tray_icons = [this] { tray_removed = true; },
      .exit = [this](int code) { exit_code = code; },
      .lifetime = &lifetime,
      // Short, so that tests of the watchdog take no time; they tell early from late by the
      // order of timers (timer_fence.h), never by the clock.
      .load_watchdog = std::chrono::milliseconds(100),
  };
};

}  // namespace tessivo::test
