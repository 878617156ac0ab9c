// The application handle over a fake window set, with what the client would do to the process
// (exit, tray removal) recorded instead of done.
#pragma once

#include <QObject>

#include "fake_shell.h"
#include "platform/command_call.h"
#include "core/app.h"

namespace tessivo::test {

struct FakeApp {
  using Command = void (*)(core::App &, const platform::CommandCall &, platform::Reply);

  QObject lifetime;
  FakeShell shell;
  core::LocalWorkerState worker;
  int exit_code = -1;
  bool tray_removed = false;
  core::App app{shell, worker, std::make_shared<core::StartupState>(), [this] { tray_removed = true; },
                 [this](int code) { exit_code = code; }, &lifetime};

  // "ok", the rejection message, or "pending" while the command has not answered.
  QString run(Command command, const QString &name, const QByteArray &args, const platform::Caller &caller) {
    QString outcome = QStringLiteral("pending");
    command(app, platform::CommandCall{name, args, caller},
            platform::Reply([&](bool ok, const QString &payload) { outcome = ok ? QStringLiteral("ok") : payload; }));
    return outcome;
  }
};

}  // namespace tessivo::test
