// The application handle of fake_app.h, with the client's command table in front of it.
#pragma once

#include "app/command_table.h"
#include "fake_app.h"
#include "platform/command_call.h"

namespace tessivo::test {

struct CommandApp : FakeApp {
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
