// Process entry: builds the client and gives the main thread to the event loop.
#include <QApplication>
#include <chrono>
#include <cstdio>

#include "app/client.h"
#include "app/command_line.h"
#include "app/diagnostic_log.h"
#include "app/messages.h"
#include "build_config.h"
#include "core/app_config.h"
#include "core/predicates.h"
#include "platform/desktop/single_instance.h"
#include "platform/diagnostics.h"
#include "platform/files/directories.h"
#include "platform/process/termination_signals.h"
#include "platform/web/asset_scheme.h"
#include "platform/web/engine_switches.h"
#include "platform/web/ui_language.h"

namespace {

using tessivo::platform::SingleInstance;
namespace msg = tessivo::app::msg;

// Far more than the engine takes to write its stores and end (well under a second here).
constexpr std::chrono::seconds shutdown_limit{15};

}  // namespace

int main(int argc, char *argv[]) {
  // Decided before anything is built, so that they need no display and touch no running copy.
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  if (const auto answer = tessivo::app::early_answer(arguments, tessivo::build::remote_debugging)) {
    const QByteArray text = answer->toUtf8();
    std::fwrite(text.constData(), 1, static_cast<size_t>(text.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }

  const bool started_at_login = tessivo::app::take_argument(argc, argv, tessivo::app::start_at_login_argument);
  if (tessivo::app::take_argument(argc, argv, tessivo::app::debug_log_argument)) tessivo::app::write_debug_lines();
  tessivo::app::start_diagnostic_log();
  // Declared before the application, so that it goes after it: the data folder stays this
  // process's until the engine, which ends with the application, has written the web profile.
  std::unique_ptr<SingleInstance> instance;
  // Two copies on one data folder would share one web profile, and the workbench would lose its
  // storage: a later start brings the running copy forward and ends, before it builds anything,
  // the application object and its display connection included. An acceptance run takes no
  // part: its harness gives it a folder of its own, and its verdict must come from this process,
  // not from a copy it handed over to.
  const auto data_dir = tessivo::platform::client_data_dir(tessivo::core::config::identifier);
  if (data_dir && !tessivo::core::acceptance_scenario()) {
    instance = std::make_unique<SingleInstance>(*data_dir, QStringLiteral("tessivo"));
    const auto role = instance->claim();
    if (!role) {
      tessivo::platform::log_error(msg::running_copy_unreachable.arg(role.error()));
      return 1;
    }
    if (*role == SingleInstance::Role::HandedOver) return 0;
    if (*role == SingleInstance::Role::Unguarded) {
      tessivo::platform::log_error(msg::unguarded_start.arg(instance->unguarded_reason()));
      instance.reset();
    }
  }

  tessivo::platform::register_asset_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  const auto engine_switches = tessivo::platform::add_engine_switches(tessivo::build::remote_debugging, argc, argv);
  QApplication app(argc, argv);
  // Closing a window hides it to the tray; the client ends only by an explicit exit (which, on a
  // desktop with no tray, closing the last window is).
  QApplication::setQuitOnLastWindowClosed(false);
  tessivo::core::config::apply_to_application();
  // Before anything of the engine is made: it takes its language when it starts.
  const QStringList catalogs = tessivo::platform::use_ui_language(tessivo::core::config::language);
  if (!catalogs.contains(QStringLiteral("qtbase")) && !catalogs.contains(QStringLiteral("qt")))
    tessivo::platform::log_error(msg::no_qt_translations);

  // Only a copy that goes on to run says how its engine starts; one that handed over started none.
  if (!engine_switches.refused.isEmpty())
    tessivo::platform::log_error(msg::remote_debugging_refused.arg(engine_switches.refused.join(u' ')));
  if (!engine_switches.users.isEmpty())
    tessivo::platform::log_error(msg::users_engine_switches.arg(engine_switches.users));

  auto client = tessivo::app::Client::build(instance.get(), started_at_login);
  if (!client) {
    tessivo::platform::log_error(msg::start_failed.arg(client.error()));
    return 1;
  }
  tessivo::platform::quit_on_termination_signals();
  const int code = QApplication::exec();
  // However the loop ended, the web profile's stores are written before the process ends: the
  // client's windows, then its profile, then (with the application) the engine. Should the
  // engine's end ever hang, the process still ends with its code.
  tessivo::platform::end_process_after(shutdown_limit, code);
  client->reset();
  return code;
}
