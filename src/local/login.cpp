#include "local/login.h"

#include <QDateTime>
#include <atomic>

#include "core/predicates.h"
#include "local/helper_bounds.h"
#include "local/helper_event.h"
#include "local/helper_run.h"
#include "local/logging.h"
#include "local/messages.h"
#include "local/page_callbacks.h"
#include "platform/diagnostics.h"
#include "platform/process/child_process.h"

namespace tessivo::local {

namespace {

std::atomic<std::uint64_t> login_sequence{1};

// Follows one login's helper until it ends.
struct LoginReader {
  LoginReader(Local &local, QString task_id, std::optional<std::int64_t> account_id)
      : app(local.app), logins(local.logins), task_id(std::move(task_id)), account_id(account_id) {}

  core::App &app;
  std::shared_ptr<RunningLogins> logins;
  QString task_id;
  std::optional<std::int64_t> account_id;
  bool outcome_reported = false;
  QString last_stderr_line;

  void on_line(platform::ChildProcess::Stream stream, const QString &line) {
    if (stream == platform::ChildProcess::Stream::Err) {
      platform::log_error(QStringLiteral("Camoufox: %1").arg(line));
      if (!line.trimmed().isEmpty()) last_stderr_line = line;
      return;
    }
    const auto event = parse_helper_event(line);
    if (!event) return platform::log_output(QStringLiteral("登录助手输出: %1").arg(line));
    platform::log_error(QStringLiteral("Camoufox 登录事件: %1").arg(event->event));
    on_event(*event);
  }

  void on_event(const LoginHelperEvent &event) {
    if (event.event == QLatin1String("ready") || event.event == QLatin1String("progress")) {
      send_login_progress(app.shell, task_id, event.message.value_or(msg::login_preparing));
    } else if (event.event == QLatin1String("error") || event.event == QLatin1String("cancelled")) {
      outcome_reported = true;
      send_login_error(app.shell, task_id, event.message.value_or(msg::login_unfinished));
    } else if (event.event == QLatin1String("success")) {
      outcome_reported = true;
      if (!event.local_profile_id || event.local_profile_id->isEmpty())
        return send_login_error(app.shell, task_id, msg::login_no_profile);
      send_login_success(app.shell, event.account_name, account_id, task_id, event.red_id, *event.local_profile_id);
    }
  }

  void on_error(const QString &error) {
    outcome_reported = true;
    send_login_error(app.shell, task_id, error);
  }

  void on_terminated(std::optional<int> exit_code) {
    // Given back first: once the page hears of the end, another login of the account may start.
    logins->release(account_id);
    if (outcome_reported) return;
    if (!last_stderr_line.isEmpty())
      return send_login_error(app.shell, task_id, msg::login_crashed.arg(last_stderr_line));
    const QString status = exit_code ? QStringLiteral("Some(%1)").arg(*exit_code) : QStringLiteral("None");
    send_login_error(app.shell, task_id, msg::login_exited.arg(status));
  }
};

}  // namespace

QString next_login_task_id() {
  const qint64 now = std::max<qint64>(0, QDateTime::currentMSecsSinceEpoch());
  return QStringLiteral("login-%1-%2").arg(now).arg(login_sequence.fetch_add(1));
}

void start_camoufox_login(Local &local, const platform::CommandCall &, const LoginArgs &args, platform::Reply reply) {
  const std::optional<std::int64_t> account_id = args.account_id;
  // Refused before anything else: a refused call takes no task id and starts nothing.
  if (const auto refusal = local.logins->take(account_id)) {
    const bool busy = *refusal == RunningLogins::Refusal::account_busy;
    if (busy)
      qCDebug(local_log) << "start_camoufox_login refused: a login of account" << *account_id << "is running";
    else
      qCDebug(local_log) << "start_camoufox_login refused:" << max_logins_at_once << "logins are running";
    return reply.reject(busy ? msg::login_account_busy : msg::login_too_many.arg(max_logins_at_once));
  }
  // The place is the helper's from its start to its end; without a helper it is free again.
  const auto give_back = [&local, account_id] { local.logins->release(account_id); };

  const QString task_id = next_login_task_id();
  QStringList arguments{QStringLiteral("--task-id"), task_id, QStringLiteral("--profile-id"), task_id};
  if (account_id) arguments << QStringLiteral("--account-id") << QString::number(*account_id);

  const auto helper = prepare_helper(true);
  if (!helper) {
    give_back();
    return reply.reject(helper.error());
  }

  auto reader = std::make_shared<LoginReader>(local, task_id, account_id);
  auto started = start_helper(
      local.app, QStringLiteral("login"), {helper->program, arguments, helper->environment},
      {.line = [reader](platform::ChildProcess::Stream stream, const QString &line) { reader->on_line(stream, line); },
       .error = [reader](const QString &error) { reader->on_error(error); },
       .terminated = [reader](std::optional<int> exit_code) { reader->on_terminated(exit_code); },
       .busy = [&local] { return workbench_is_backed_up(local.app); }});
  if (!started) {
    give_back();
    return reply.reject(msg::login_not_started.arg(started.error()));
  }

  send_login_progress(local.app.shell, task_id, msg::login_starting);
  // The login needs nothing on its input; the helper goes on until it ends by itself.
  (*started)->close_stdin();
  reply.resolve(task_id.toStdString());
}

}  // namespace tessivo::local
