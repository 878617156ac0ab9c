// The application handle of fake_app.h and the features that keep state of their own, with the
// client's command table in front of them.
#pragma once

#include "app/command_table.h"
#include "app/features.h"
#include "fake_startup.h"
#include "local/local.h"
#include "platform/command_call.h"

namespace tessivo::test {

struct CommandApp : FakeStartup {
  local::Local local{.app = app};
  app::Features features{.app = app, .startup = startup, .local = local};

  // Calls the command through the command table, as a page would: "ok", the rejection message,
  // or "pending" while the command has not answered.
  QString run(const QString &name, const QByteArray &args, const platform::Caller &caller) {
    QString outcome = QStringLiteral("pending");
    app::handle_command(
        features, platform::CommandCall{name, args, caller},
        platform::Reply([&](bool ok, const QString &payload) { outcome = ok ? QStringLiteral("ok") : payload; }));
    return outcome;
  }
};

}  // namespace tessivo::test
