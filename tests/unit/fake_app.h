// The application handle over a fake window set, with what the client would do to the process
// (exit, tray removal) recorded instead of done.
#pragma once

#include <QObject>
#include <chrono>

#include "app/command_table.h"
#include "core/app.h"
#include "fake_shell.h"
#include "local/worker.h"
#include "platform/command_call.h"

namespace tessivo::test {

struct FakeApp {
  QObject lifetime;
  FakeShell shell;
  core::LocalWorkerState worker;
  int exit_code = -1;
  bool tray_removed = false;
  core::App app{
      .shell = shell,
      .worker = worker,
      .startup = std::make_shared<core::StartupState>(),
      .remove_tray_icons = [this] { tray_removed = true; },
      .exit = [this](int code) { exit_code = code; },
      .new_page_after_death = [this] { local::tell_new_page_worker_status(app); },
      .lifetime = &lifetime,
      // Short, so that tests of the watchdog take no time; they tell early from late by the
      // order of timers (timer_fence.h), never by the clock.
      .load_watchdog = std::chrono::milliseconds(100),
  };

  // Calls the command through the command table, as a page would: "ok", the rejection message,
  // or "pending" while the command has not answered.
  QString run(const QString &name, const QByteArray &args, const platform::Caller &caller) {
    QString outcome = QStringLiteral("pending");
    app::handle_command(
        app, platform::CommandCall{name, args, caller},
        platform::Reply([&](bool ok, const QString &payload) { outcome = ok ? QStringLiteral("ok") : payload; }));
    return outcome;
  }
};

}  // namespace tessivo::test
