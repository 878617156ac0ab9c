#include "app/command_table.h"

#include <QSet>
#include <expected>
#include <functional>
#include <vector>

#include "acceptance/acceptance.h"
#include "app/logging.h"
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
#include "platform/asset_origin.h"
#include "platform/desktop/machine.h"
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

// Who may call a command. `own_rule`: the command decides from what it is told (a load report
// must name the current load; an acceptance report, the running scenario).
enum class Callers { anyone, startup_page, workbench, own_rule };

struct CallerRule {
  Callers who = Callers::anyone;
  const QString *refusal = nullptr;        // the answer when `who` does not match
  const QString *in_acceptance = nullptr;  // refused with this in acceptance mode; nullptr: it is not
};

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

const char *callers_named(Callers callers) {
  switch (callers) {
    case Callers::startup_page:
      return "the startup page in the window startup";
    case Callers::workbench:
      return "a service page in the window main";
    case Callers::anyone:
    case Callers::own_rule:
      break;
  }
  return "anyone";
}

// The command and who called it, as a debug line names them.
QString call_of(const CommandCall &call) {
  return QStringLiteral("command %1 of window %2, page %3")
      .arg(call.name, call.caller.label, platform::logged_address(call.caller.url));
}

// The answer to a caller that the command's rule refuses, or none when the call may go on to its
// handler (which applies a rule of the command's own, if any).
std::optional<QString> refusal(const CallerRule &rule, const CommandCall &call) {
  if (rule.in_acceptance && core::acceptance_scenario()) {
    qCDebug(app_log).noquote() << call_of(call) << "refused: an acceptance run acts on no real account";
    return *rule.in_acceptance;
  }
  if (!caller_allowed(rule.who, call.caller)) {
    qCDebug(app_log).noquote() << call_of(call) << "refused by its caller rule: only" << callers_named(rule.who)
                               << "may call it";
    return *rule.refusal;
  }
  if (rule.who == Callers::own_rule)
    qCDebug(app_log).noquote() << call_of(call) << "goes to its handler, which applies the command's own rule";
  else
    qCDebug(app_log).noquote() << call_of(call) << "allowed: its caller rule lets" << callers_named(rule.who)
                               << "call it";
  return std::nullopt;
}

// Runs one command: decodes its arguments, applies its caller rule and hands the decoded
// arguments to its handler, in that order; the handler is reached only past all of them.
using Run = std::function<void(Features &, const CommandCall &, const CallerRule &, Reply)>;

// What a handler is given, told by the type it takes: the shared record, or its feature's own.
template <typename Part>
Part &part_of(Features &features);
template <>
core::App &part_of(Features &features) {
  return features.app;
}
template <>
startup::Startup &part_of(Features &features) {
  return features.startup;
}
template <>
local::Local &part_of(Features &features) {
  return features.local;
}

// A command's arguments read from the page's argument object, or the argument error of the first
// one that is missing, of the wrong type or unusable.
template <typename Args>
using Decoder = std::expected<Args, QString> (*)(core::ArgReader &);

template <typename Part, typename Args>
Run with_args(Decoder<Args> decode, void (*handler)(Part &, const CommandCall &, const Args &, Reply)) {
  return [decode, handler](Features &features, const CommandCall &call, const CallerRule &rule, Reply reply) {
    core::ArgReader reader(call.args_json, call.name);
    const std::expected<Args, QString> args = decode(reader);
    std::optional<QString> unusable = reader.error();
    if (!unusable && !args) unusable = args.error();
    if (unusable) {
      qCDebug(app_log).noquote() << call_of(call) << "refused, its arguments are not usable:" << *unusable;
      return reply.reject(*unusable);
    }
    if (const auto refused = refusal(rule, call)) return reply.reject(*refused);
    handler(part_of<Part>(features), call, *args, std::move(reply));
  };
}

template <typename Part>
Run without_args(void (*handler)(Part &, const CommandCall &, Reply)) {
  return [handler](Features &features, const CommandCall &call, const CallerRule &rule, Reply reply) {
    if (const auto refused = refusal(rule, call)) return reply.reject(*refused);
    handler(part_of<Part>(features), call, std::move(reply));
  };
}

// The decoders read members in the order the page's arguments are checked (a braced list is
// evaluated left to right), and stop at the first that fails; an argument that is not a JSON
// object has no members.

std::expected<links::ExternalActionArgs, QString> external_action(core::ArgReader &reader) {
  const QUrl address(reader.text("url"), QUrl::TolerantMode);
  if (!reader.error() && (!address.isValid() || address.isRelative())) return std::unexpected(links::msg::invalid_link);
  return links::ExternalActionArgs{address};
}

std::expected<startup::LoadReport, QString> load_report(core::ArgReader &reader) {
  return startup::LoadReport{reader.u64("loadId"), reader.text("loadedUrl")};
}

std::expected<acceptance::StartupReport, QString> startup_report(core::ArgReader &reader) {
  return acceptance::StartupReport{reader.text("scenario"), reader.boolean("contentReady"), reader.u32("attempts")};
}

std::expected<local::LoginArgs, QString> login_args(core::ArgReader &reader) {
  return local::LoginArgs{reader.optional_i64("accountId")};
}

std::expected<local::WorkerArgs, QString> worker_args(core::ArgReader &reader) {
  return local::WorkerArgs{reader.text("nodeToken"), reader.optional_text("serverUrl")};
}

std::expected<local::ReadReferenceArgs, QString> read_reference_args(core::ArgReader &reader) {
  return local::ReadReferenceArgs{reader.text("referenceText"), reader.text("localProfileId")};
}

std::expected<local::RemoveProfileArgs, QString> remove_profile_args(core::ArgReader &reader) {
  return local::RemoveProfileArgs{reader.text("localProfileId")};
}

struct Command {
  const char *name = nullptr;
  CallerRule callers;
  Run run;
};

const std::vector<Command> &commands() {
  static const std::vector<Command> table = [] {
    std::vector<Command> rows = {
        {.name = "desktop_runtime_info", .callers = {}, .run = without_args(desktop_runtime_info)},
        {.name = "open_workbench",
         .callers = {.who = Callers::startup_page, .refusal = &startup::msg::not_from_startup_page},
         .run = without_args(startup::open_workbench)},
        {.name = "open_client_download",
         .callers = {.who = Callers::startup_page, .refusal = &links::msg::download_refused},
         .run = without_args(links::open_client_download)},
        {.name = "open_external_action",
         .callers = {.who = Callers::workbench, .refusal = &links::msg::link_refused},
         .run = with_args(external_action, links::open_external_action)},
        {.name = "report_workbench_ready",
         .callers = {.who = Callers::own_rule},
         .run = with_args(load_report, startup::report_workbench_ready)},
        {.name = "report_workbench_failed",
         .callers = {.who = Callers::own_rule},
         .run = with_args(load_report, startup::report_workbench_failed)},
        {.name = "report_desktop_startup",
         .callers = {.who = Callers::own_rule},
         .run = with_args(startup_report, acceptance::report_desktop_startup)},
        {.name = "start_camoufox_login",
         .callers = {.in_acceptance = &local::msg::login_refused},
         .run = with_args(login_args, local::start_camoufox_login)},
        {.name = "start_local_worker",
         .callers = {.in_acceptance = &local::msg::worker_refused},
         .run = with_args(worker_args, local::start_local_worker)},
        {.name = "read_local_reference",
         .callers = {.who = Callers::workbench,
                     .refusal = &local::msg::read_wrong_caller,
                     .in_acceptance = &local::msg::read_refused},
         .run = with_args(read_reference_args, local::read_local_reference)},
        {.name = "delete_local_account_profile",
         .callers = {.in_acceptance = &local::msg::remove_refused},
         .run = with_args(remove_profile_args, local::delete_local_account_profile)},
    };
    // A second row of one name would never be reached: the first answers every call.
    QSet<QByteArray> names;
    for (const Command &command : rows) {
      if (names.contains(command.name)) qFatal("command %s is in the command table twice", command.name);
      names.insert(command.name);
    }
    return rows;
  }();
  return table;
}

}  // namespace

void handle_command(Features &features, const CommandCall &call, Reply reply) {
  for (const Command &command : commands()) {
    if (call.name != QLatin1String(command.name)) continue;
    return command.run(features, call, command.callers, std::move(reply));
  }
  qCDebug(app_log).noquote() << call_of(call) << "refused: no such command";
  reply.reject(QStringLiteral("command %1 not found").arg(call.name));
}

}  // namespace tessivo::app
