// The application handle over a fake window set, with what the client would do to the process
// (exit, tray removal) recorded instead of done.
#pragma once

#include <QObject>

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
      .remove_tray_icons = [this] { tray_removed = true; },
      .exit = [this](int code) { exit_code = code; },
      .lifetime = &lifetime,
  };
};

}  // namespace tessivo::test
