#include "app/command_table.h"

#include <array>

#include "build_config.h"
#include "platform/asset_scheme.h"
#include "core/app_config.h"
#include "core/arg_reader.h"
#include "local/login.h"
#include "local/reference.h"
#include "local/worker.h"
#include "acceptance/acceptance.h"
#include "links/external_links.h"
#include "startup/load_protocol.h"
#include "startup/workbench_window.h"
#include "startup/startup_window.h"

namespace tessivo::app {

using platform::CommandCall;
using platform::Reply;

bool remote_command_access(const QString &label, const QUrl &page) {
  if (page.scheme() == QLatin1String(platform::asset_scheme) &&
      page.host(QUrl::FullyEncoded) == QLatin1String(platform::asset_host))
    return true;
  const QByteArrayView service_host(build::service_host.data(), qsizetype(build::service_host.size()));
  return label == QLatin1String(core::workbench_label) && page.scheme() == QLatin1String("https") &&
         page.host(QUrl::FullyEncoded) == QLatin1String(service_host);
}

nlohmann::ordered_json runtime_info() {
#if defined(Q_OS_WIN)
  constexpr const char *platform_name = "windows";
#elif defined(Q_OS_MACOS)
  constexpr const char *platform_name = "macos";
#else
  constexpr const char *platform_name = "linux";
#endif
  // The two protocol numbers tell the service which worker and publishing adapters this build speaks.
  return {{"version", core::config::version.toStdString()},
          {"worker_protocol", 3},
          {"publish_adapter", 2},
          {"platform", platform_name}};
}

namespace {

void desktop_runtime_info(core::App &, const CommandCall &, Reply reply) { reply.resolve(runtime_info()); }

struct Command {
  const char *name;
  void (*run)(core::App &, const CommandCall &, Reply);
};

constexpr std::array commands = {
    Command{"desktop_runtime_info", desktop_runtime_info},
    Command{"open_workbench", startup::open_workbench},
    Command{"open_client_download", links::open_client_download},
    Command{"open_external_action", links::open_external_action},
    Command{"report_workbench_ready", startup::report_workbench_ready},
    Command{"report_workbench_failed", startup::report_workbench_failed},
    Command{"report_desktop_startup", acceptance::report_desktop_startup},
    Command{"start_camoufox_login", local::start_camoufox_login},
    Command{"start_local_worker", local::start_local_worker},
    Command{"read_local_reference", local::read_local_reference},
    Command{"delete_local_account_profile", local::delete_local_account_profile},
};

}  // namespace

void handle_command(core::App &app, const CommandCall &call, Reply reply) {
  for (const Command &command : commands) {
    if (call.name == QLatin1String(command.name)) {
      command.run(app, call, std::move(reply));
      return;
    }
  }
  reply.reject(QStringLiteral("command %1 not found").arg(call.name));
}

}  // namespace tessivo::app
