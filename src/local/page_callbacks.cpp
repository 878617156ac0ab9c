#include "local/page_callbacks.h"

#include "core/page_scripts.h"
#include "local/messages.h"

namespace tessivo::local {

using core::eval_in_workbench;
using core::fill_script;
using core::quoted;

void send_login_progress(platform::Shell &shell, const QString &task_id, const QString &message) {
  // A page that cannot keep up gets a login's latest progress; its end is never folded away.
  eval_in_workbench(shell,
                    fill_script(u"if (window.onNativeXhsLoginProgress) window.onNativeXhsLoginProgress({}, {});",
                                {quoted(task_id), quoted(message)}),
                    QStringLiteral("login-progress:") + task_id);
}

void send_login_error(platform::Shell &shell, const QString &task_id, const QString &message) {
  eval_in_workbench(shell,
                    fill_script(u"if (window.onNativeXhsLoginError) { window.onNativeXhsLoginError({}, {}); } else { "
                                u"window.alert({}); }",
                                {quoted(task_id), quoted(message), quoted(message, msg::login_unfinished)}));
}

void send_login_success(platform::Shell &shell, const std::optional<QString> &account_name,
                        std::optional<std::int64_t> account_id, const QString &task_id,
                        const std::optional<QString> &red_id, const QString &local_profile_id) {
  eval_in_workbench(shell,
                    fill_script(u"if (window.onNativeXhsLoginSuccess) "
                                u"window.onNativeXhsLoginSuccess({}, {}, {}, {}, {});",
                                {quoted(account_name.value_or(msg::default_account_name), msg::default_account_name),
                                 account_id ? QString::number(*account_id) : QStringLiteral("null"), quoted(task_id),
                                 quoted(red_id.value_or(QString())), quoted(local_profile_id)}));
}

void send_worker_status(platform::Shell &shell, bool running, const QString &message) {
  // A page that cannot keep up gets the worker's latest state.
  eval_in_workbench(shell,
                    fill_script(u"if (window.onNativeWorkerStatus) window.onNativeWorkerStatus({}, {});",
                                {running ? QStringLiteral("true") : QStringLiteral("false"), quoted(message)}),
                    QStringLiteral("worker-status"));
}

}  // namespace tessivo::local
