// Scan-code login: starts the login helper and turns its event lines into the workbench page's
// login callbacks, each carrying the login's task id.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "local/local.h"
#include "platform/command_call.h"

namespace tessivo::local {

struct LoginArgs {
  std::optional<std::int64_t> account_id;
};

void start_camoufox_login(Local &local, const platform::CommandCall &call, const LoginArgs &args,
                          platform::Reply reply);

// "login-{milliseconds since 1970}-{sequence}", unique within the process.
QString next_login_task_id();

}  // namespace tessivo::local
