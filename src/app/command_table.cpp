#include "app/command_table.h"

#include <vector>

#include "acceptance/acceptance.h"
#include "build_config.h"
#include "core/app_config.h"
#include "core/arg_reader.h"
#include "core/predicates.h"
#include "core/window_labels.h"
#include "links/external_links.h"
#include "links/messages.h"
#include "local/login.h"
#include "local/messages.h"
#include "local/reference.h"
#include "local/worker.h"
#include "platform/asset_scheme.h"
#include "platform/machine.h"
#include "startup/load_protocol.h"
#include "startup/messages.h"
#include "startup/startup_window.h"
#include "startup/workbench_window.h"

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
  // The two protocol numbers tell the service which worker and publishing adapters this build speaks.
  return {{"version", core::config::version.toStdString()},
          {"worker_protocol", 3},
          {"publish_adapter", 2},
          {"platform", platform::os_name()}};
}

namespace {

void desktop_runtime_info(core::App &, const CommandCall &, Reply reply) {
  reply.resolve(runtime_info());
}

using Handler = void (*)(core::App &, const CommandCall &, Reply);

enum class Arg { text, optional_text, optional_i64, u64, u32, boolean, absolute_address };

struct ArgSpec {
  const char *key;
  Arg type;
};

// Who may call a command. `own_rule`: the command decides from what it is told (a load report
// must name the current load; an acceptance report, the running scenario).
enum class Callers { anyone, startup_page, workbench, own_rule };

// One command: its arguments in the order they are read, who may call it, whether the installer
// acceptance mode refuses it, and its work. handle_command applies the rules in that order:
// arguments, acceptance refusal, caller rule; the handler is reached only past all of them.
struct Command {
  const char *name;
  std::vector<ArgSpec> args;
  Callers callers;
  const QString *refusal;             // answer when the caller rule fails
  const QString *acceptance_refusal;  // refused with this in acceptance mode; nullptr: it is not
  Handler run;
};

const std::vector<Command> &commands() {
  static const std::vector<Command> table = {
      {"desktop_runtime_info", {}, Callers::anyone, nullptr, nullptr, desktop_runtime_info},
      {"open_workbench",
       {},
       Callers::startup_page,
       &startup::msg::not_from_startup_page,
       nullptr,
       startup::open_workbench},
      {"open_client_download",
       {},
       Callers::startup_page,
       &links::msg::download_refused,
       nullptr,
       links::open_client_download},
      {"open_external_action",
       {{"url", Arg::absolute_address}},
       Callers::workbench,
       &links::msg::link_refused,
       nullptr,
       links::open_external_action},
      {"report_workbench_ready",
       {{"loadId", Arg::u64}, {"loadedUrl", Arg::text}},
       Callers::own_rule,
       nullptr,
       nullptr,
       startup::report_workbench_ready},
      {"report_workbench_failed",
       {{"loadId", Arg::u64}, {"loadedUrl", Arg::text}},
       Callers::own_rule,
       nullptr,
       nullptr,
       startup::report_workbench_failed},
      {"report_desktop_startup",
       {{"scenario", Arg::text}, {"contentReady", Arg::boolean}, {"attempts", Arg::u32}},
       Callers::own_rule,
       nullptr,
       nullptr,
       acceptance::report_desktop_startup},
      {"start_camoufox_login",
       {{"accountId", Arg::optional_i64}},
       Callers::anyone,
       nullptr,
       &local::msg::login_refused,
       local::start_camoufox_login},
      {"start_local_worker",
       {{"nodeToken", Arg::text}, {"serverUrl", Arg::optional_text}},
       Callers::anyone,
       nullptr,
       &local::msg::worker_refused,
       local::start_local_worker},
      {"read_local_reference",
       {{"referenceText", Arg::text}, {"localProfileId", Arg::text}},
       Callers::workbench,
       &local::msg::read_wrong_caller,
       &local::msg::read_refused,
       local::read_local_reference},
      {"delete_local_account_profile",
       {{"localProfileId", Arg::text}},
       Callers::anyone,
       nullptr,
       &local::msg::remove_refused,
       local::delete_local_account_profile},
  };
  return table;
}

// The first argument that is missing, of the wrong type or (for an address) unusable: its error.
std::optional<QString> argument_error(const Command &command, const CommandCall &call) {
  core::ArgReader reader(call.args_json, call.name);
  for (const ArgSpec &arg : command.args) {
    switch (arg.type) {
      case Arg::text:
        (void)reader.text(arg.key);
        break;
      case Arg::optional_text:
        (void)reader.optional_text(arg.key);
        break;
      case Arg::optional_i64:
        (void)reader.optional_i64(arg.key);
        break;
      case Arg::u64:
        (void)reader.u64(arg.key);
        break;
      case Arg::u32:
        (void)reader.u32(arg.key);
        break;
      case Arg::boolean:
        (void)reader.boolean(arg.key);
        break;
      case Arg::absolute_address: {
        const QUrl address(reader.text(arg.key), QUrl::TolerantMode);
        if (!reader.error() && (!address.isValid() || address.isRelative())) return links::msg::invalid_link;
        break;
      }
    }
    if (reader.error()) return reader.error();
  }
  return std::nullopt;
}

bool caller_allowed(Callers callers, const platform::Caller &caller) {
  switch (callers) {
    case Callers::startup_page:
      return caller.label == QLatin1String(core::startup_label) && caller.url &&
             core::is_local_startup_page(*caller.url);
    case Callers::workbench:
      return caller.label == QLatin1String(core::workbench_label) && caller.url && core::is_service_origin(*caller.url);
    case Callers::anyone:
    case Callers::own_rule:
      return true;
  }
  return false;
}

}  // namespace

void handle_command(core::App &app, const CommandCall &call, Reply reply) {
  for (const Command &command : commands()) {
    if (call.name != QLatin1String(command.name)) continue;
    if (const auto error = argument_error(command, call)) return reply.reject(*error);
    if (command.acceptance_refusal && core::acceptance_scenario()) return reply.reject(*command.acceptance_refusal);
    if (!caller_allowed(command.callers, call.caller)) return reply.reject(*command.refusal);
    return command.run(app, call, std::move(reply));
  }
  reply.reject(QStringLiteral("command %1 not found").arg(call.name));
}

}  // namespace tessivo::app
