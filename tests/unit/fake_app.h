// The application handle over a fake window set, with what the client would do to the process
// (exit, tray removal) recorded instead of done.
#pragma once

#include <QObject>

#include "app/command_table.h"
#include "core/app.h"
#include "fake_shell.h"
#include "platform/command_call.h"

namespace tessivo::test {

struct FakeApp {
  QObject lifetime;
  FakeShell shell;
  core::LocalWorkerState worker;
  int exit_code = -1;
  bool tray_removed = false;
  core::App app{shell,
                worker,
                std::make_shared<core::StartupState>(),
                [this] { tray_removed = true; },
                [this](int code) { exit_code = code; },
                &lifetime};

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
