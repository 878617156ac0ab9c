#include "local/worker.h"

#include <QDir>
#include <QFile>
#include <filesystem>

#include "build_config.h"
#include "core/predicates.h"
#include "local/directories.h"
#include "local/helper_event.h"
#include "local/helper_run.h"
#include "local/log_redaction.h"
#include "local/logging.h"
#include "local/messages.h"
#include "local/page_callbacks.h"
#include "platform/diagnostics.h"
#include "platform/files/private_file.h"

namespace tessivo::local {

namespace {

// Never called with the worker's lock held.
void tell_worker_status(Local &local, bool running, const QString &message) {
  {
    std::lock_guard lock(local.worker.lock);
    local.worker.last_status = {running, message};
  }
  send_worker_status(local.app.shell, running, message);
}

constexpr qsizetype min_token_bytes = 20;
constexpr qsizetype max_token_bytes = 4096;

QString service_origin() {
  return QString::fromUtf8(build::service_origin.data(), qsizetype(build::service_origin.size()));
}

// The address the worker is to use, or none when it is not the service origin.
std::optional<QString> accepted_server_url(const std::optional<QString> &given) {
  const QString address = given && !given->trimmed().isEmpty() ? *given : service_origin();
  QString bare = address;
  while (bare.endsWith(QLatin1Char('/'))) bare.chop(1);
  if (bare != service_origin()) return std::nullopt;
  return address;
}

void on_worker_line(Local &local, platform::ChildProcess::Stream stream, const QString &line) {
  if (stream == platform::ChildProcess::Stream::Err)
    return platform::log_error(QStringLiteral("本地采集: %1").arg(line));
  const auto event = parse_helper_event(line);
  if (!event) return;
  if (event->event == QLatin1String("worker_status"))
    tell_worker_status(local, true, event->message.value_or(msg::worker_running));
  else if (event->event == QLatin1String("worker_error"))
    tell_worker_status(local, false, event->message.value_or(msg::worker_engine_stopped));
}

}  // namespace

platform::Status save_node_token(const QString &state_dir, const QByteArray &token) {
  const QString temporary = QDir(state_dir).filePath(QStringLiteral("node-token.tmp"));
  const QString final_path = QDir(state_dir).filePath(QStringLiteral("node-token"));
  // The token is a secret: it goes only into a new file of the client's own, never through
  // whatever someone left at that name (a link would carry it elsewhere, a pipe would hold the
  // thread until read). On failure the previous node-token stays whole.
  if (auto written = platform::write_new_private_file(temporary, token); !written)
    return std::unexpected(msg::token_not_written.arg(written.error()));
  std::error_code error;
  std::filesystem::rename(std::filesystem::path(temporary.toStdU16String()),
                          std::filesystem::path(final_path.toStdU16String()), error);
  if (error) {
    QFile::remove(temporary);
    return std::unexpected(msg::token_not_saved.arg(QString::fromLocal8Bit(error.message())));
  }
  return {};
}

void start_local_worker(Local &local, const platform::CommandCall &, const WorkerArgs &args, platform::Reply reply) {
  const QString &node_token = args.node_token;
  const std::optional<QString> &server_url = args.server_url;

  const QByteArray token = node_token.toUtf8();
  if (token.size() < min_token_bytes || token.size() > max_token_bytes) {
    qCDebug(local_log) << "start_local_worker refused: a node token of" << token.size() << "bytes, not"
                       << min_token_bytes << "to" << max_token_bytes;
    return reply.reject(msg::bad_token);
  }
  // From here on the token goes to a file and to the helper, which may echo it into a line the
  // client quotes in its diagnostics.
  hide_in_diagnostics(node_token);
  const auto state_dir = account_state_dir();
  if (!state_dir) return reply.reject(state_dir.error());
  // Every accepted call refreshes the token, a running worker's too: the file holds the latest.
  if (auto saved = save_node_token(*state_dir, token); !saved) return reply.reject(saved.error());

  std::unique_lock guard(local.worker.lock);
  if (local.worker.worker) {
    qCDebug(local_log) << "start_local_worker starts no second worker: one is running";
    return reply.resolve("running");
  }

  const auto address = accepted_server_url(server_url);
  if (!address) {
    qCDebug(local_log).noquote() << "start_local_worker refused: the server address"
                                 << platform::logged_address(QUrl(*server_url, QUrl::TolerantMode))
                                 << "is not the service's";
    return reply.reject(msg::not_the_service);
  }
  auto helper = prepare_helper(true);
  if (!helper) return reply.reject(helper.error());
  helper->environment.append(
      {{QStringLiteral("XHS_NODE_TOKEN"), node_token},
       {QStringLiteral("XHS_NODE_TOKEN_FILE"), QDir::toNativeSeparators(QDir(*state_dir).filePath("node-token"))},
       {QStringLiteral("XHS_SERVER_URL"), *address}});

  // The supervisor lets go only of its own helper, never of one started after it.
  auto self = std::make_shared<QPointer<platform::ChildProcess>>();
  auto started = start_helper(local.app, QStringLiteral("worker"),
                              {helper->program, {QStringLiteral("--worker")}, helper->environment},
                              {.line = [&local](platform::ChildProcess::Stream stream,
                                                const QString &line) { on_worker_line(local, stream, line); },
                               .error = [&local](const QString &error) { tell_worker_status(local, false, error); },
                               .terminated =
                                   [&local, self](std::optional<int>) {
                                     tell_worker_status(local, false, msg::worker_stopped);
                                     std::lock_guard lock(local.worker.lock);
                                     if (local.worker.worker == *self) local.worker.worker = nullptr;
                                   },
                               .busy = [&local] { return workbench_is_backed_up(local.app); }});
  if (!started) return reply.reject(msg::worker_not_started.arg(started.error()));
  *self = *started;
  local.worker.worker = *started;
  guard.unlock();

  tell_worker_status(local, true, msg::worker_starting);
  reply.resolve("started");
}

void tell_new_page_worker_status(Local &local) {
  std::optional<std::pair<bool, QString>> latest;
  {
    std::lock_guard lock(local.worker.lock);
    if (local.worker.worker) latest = local.worker.last_status;
  }
  if (latest) send_worker_status(local.app.shell, latest->first, latest->second);
}

void stop_local_worker(Local &local) {
  QPointer<platform::ChildProcess> worker;
  {
    std::lock_guard lock(local.worker.lock);
    worker = std::exchange(local.worker.worker, nullptr);
  }
  if (worker) worker->terminate();
  platform::ChildProcess::terminate_all();
}

}  // namespace tessivo::local
