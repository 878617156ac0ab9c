// The native commands pages may call: who may call at all, and the command table, whose rows say
// each command's arguments, who may call it and whether the acceptance mode refuses it.
#pragma once

#include <QString>
#include <QUrl>

#include "app/features.h"
#include "platform/command_call.h"

namespace tessivo::app {

// The rule the shell applies before any command runs: the client's own embedded pages, and pages
// of the service host in the workbench window.
bool remote_command_access(const QString &label, const QUrl &page);

// Finds the command by exact name, reads its arguments, applies its acceptance refusal and its
// caller rule, in that order, and only then runs it.
void handle_command(Features &features, const platform::CommandCall &call, platform::Reply reply);

// What desktop_runtime_info answers.
nlohmann::ordered_json runtime_info();

}  // namespace tessivo::app
