// What the login and the worker tell the workbench page: its callbacks, called only when the page
// defines them.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

#include "platform/shell.h"

namespace tessivo::local {

void send_login_progress(platform::Shell &shell, const QString &task_id, const QString &message);
void send_login_error(platform::Shell &shell, const QString &task_id, const QString &message);
void send_login_success(platform::Shell &shell, const std::optional<QString> &account_name,
                        std::optional<std::int64_t> account_id, const QString &task_id,
                        const std::optional<QString> &red_id, const QString &local_profile_id);
void send_worker_status(platform::Shell &shell, bool running, const QString &message);

}  // namespace tessivo::local
