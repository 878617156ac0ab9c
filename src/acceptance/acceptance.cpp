#include "acceptance/acceptance.h"

#include <QSaveFile>
#include <QStringDecoder>

#include "acceptance/logging.h"
#include "acceptance/messages.h"
#include "core/app_config.h"
#include "core/predicates.h"
#include "core/window_labels.h"
#include "platform/diagnostics.h"

namespace tessivo::acceptance {

namespace {

// A startup window that is really on screen at a usable size.
bool startup_window_usable(platform::Shell &shell) {
  platform::Window *window = shell.window(QString::fromLatin1(core::startup_label));
  if (!window || !window->is_visible().value_or(false)) return false;
  const auto size = window->inner_size();
  return size && size->width() >= 100 && size->height() >= 100;
}

std::optional<QString> result_path() {
  if (!qEnvironmentVariableIsSet("XHS_DESKTOP_SMOKE_RESULT_FILE")) return std::nullopt;
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString path = decoder.decode(qgetenv("XHS_DESKTOP_SMOKE_RESULT_FILE"));
  if (decoder.hasError()) return std::nullopt;
  return path;
}

bool write_result(const QString &path, const QString &scenario, std::uint32_t attempts) {
  const nlohmann::ordered_json result = {{"version", core::config::version.toStdString()},
                                         {"scenario", scenario.toStdString()},
                                         {"content_ready", true},
                                         {"attempts", attempts},
                                         {"network_xhs", false}};
  const std::string text = result.dump();
  // Written aside and renamed into place, so a harness never reads a half-written result.
  QSaveFile file(path);
  file.setDirectWriteFallback(true);
  if (!file.open(QIODevice::WriteOnly)) return false;
  if (file.write(text.data(), qint64(text.size())) != qint64(text.size())) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

}  // namespace

void report_desktop_startup(core::App &app, const platform::CommandCall &call, const StartupReport &report,
                            platform::Reply reply) {
  const auto &[scenario, content_ready, attempts] = report;
  const auto active = core::acceptance_scenario();
  if (!active || *active != scenario) {
    qCDebug(acceptance_log).noquote() << "acceptance report of" << scenario
                                      << "refused: not the scenario this run is in:"
                                      << active.value_or(QStringLiteral("none"));
    return reply.reject(msg::acceptance_only);
  }
  const platform::Caller &caller = call.caller;
  if (caller.label != QLatin1String(core::startup_label) || !caller.url || !core::is_local_startup_page(*caller.url)) {
    qCDebug(acceptance_log).noquote() << "acceptance report from window" << caller.label
                                      << "refused: not from the startup page but from"
                                      << platform::logged_address(caller.url);
    return reply.reject(msg::acceptance_only);
  }

  if (!content_ready || !startup_window_usable(app.shell)) {
    app.remove_tray_icons();
    app.exit(1);
    return;
  }
  // The harness sees only a client that goes on running until its own time limit; the log says why.
  const auto not_written = [&reply](const QString &message) {
    platform::log_error(msg::run_goes_on.arg(message));
    reply.reject(message);
  };
  const auto path = result_path();
  if (!path) return not_written(msg::missing_result_path);
  if (!write_result(*path, scenario, attempts)) return not_written(msg::result_not_written);
  app.remove_tray_icons();
  app.exit(0);
}

}  // namespace tessivo::acceptance
