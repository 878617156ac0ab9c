#include "startup/workbench_window.h"

#include <QCoreApplication>
#include <QTimer>

#include "core/link_policy.h"
#include "core/predicates.h"
#include "platform/asset_origin.h"
#include "platform/diagnostics.h"
#include "startup/load_protocol.h"
#include "startup/logging.h"
#include "startup/messages.h"
#include "startup/readiness.h"
#include "startup/startup_window.h"

namespace tessivo::startup {

namespace {

const QString main_label = QString::fromLatin1(core::workbench_label);

// Held by every step of one open_workbench call; the last to finish lets the call go.
using Claim = std::shared_ptr<StartupState::OpenCall>;

QObject *context_of(Startup &startup) {
  return startup.app.lifetime ? startup.app.lifetime : QCoreApplication::instance();
}

void open_isolated_test_window(Startup &startup, const platform::Reply &reply) {
  platform::WindowSettings settings;
  settings.label = main_label;
  settings.content = platform::asset_url(QStringLiteral("/blank-test.html"));
  settings.visible = false;
  settings.invoke_bridge = true;
  auto created = startup.app.shell.create_window(settings);
  if (!created) return reply.reject(msg::test_window_failed);
  begin_workbench_load(startup, (*created)->url().value_or(settings.content));
  reply.resolve();
}

void create_workbench(Startup &startup, const platform::Reply &reply) {
  const QUrl address = core::service_url(QStringLiteral("/app/"));
  if (!address.isValid()) return reply.reject(msg::bad_service_address);

  platform::WindowSettings settings;
  settings.label = main_label;
  settings.content = address;
  settings.title = msg::workbench_title;
  settings.inner_size = QSize(1440, 900);
  settings.min_inner_size = QSize(1024, 720);
  settings.resizable = true;
  settings.visible = false;
  settings.runs_while_hidden = true;
  settings.centered = true;
  settings.init_script = build_init_script();
  settings.invoke_bridge = true;
  settings.browser_tools = true;
  // Every open_workbench builds the window afresh: it comes where the user left the last one.
  settings.remembers_geometry = true;
  settings.ends_unresponsive_page = true;
  settings.navigation_rule = [&startup](const QUrl &target) { return workbench_navigation_allowed(startup, target); };
  // Whatever route a document takes into the window, one off the service does not stay there.
  settings.may_show = [](const QUrl &address) { return core::is_service_origin(address); };
  // A window that was never made has no load to watch: the startup page keeps the message it is
  // answered with. One that was is watched from now on, before it can show anything, so a window
  // that never shows a page still times out.
  if (!startup.app.shell.create_window(settings)) return reply.reject(msg::workbench_window_failed);
  begin_workbench_load(startup, address);
  reply.resolve();
}

// Looks for the old workbench window until it is gone, waiting between looks at most `waits_left` times.
void wait_for_old_workbench(Startup &startup, Claim claim, platform::Reply reply, int waits_left) {
  if (!startup.app.shell.window(main_label)) {
    claim->end_replacing();
    return create_workbench(startup, reply);
  }
  if (waits_left == 0) return reply.reject(msg::old_still_open);
  QTimer::singleShot(close_wait_interval_ms, context_of(startup), [&startup, claim, reply, waits_left] {
    wait_for_old_workbench(startup, claim, reply, waits_left - 1);
  });
}

// Closes the old workbench window, if any, before the new one is built.
void replace_old_workbench(Startup &startup, Claim claim, platform::Reply reply) {
  if (platform::Window *old = startup.app.shell.window(main_label)) {
    claim->begin_replacing();
    if (!old->close()) return reply.reject(msg::cannot_close_old);
  }
  wait_for_old_workbench(startup, std::move(claim), std::move(reply), close_wait_checks);
}

// The check begun at process start, if this is the first call to get here and its answer is
// still to come or fresh; else a check of its own.
void take_or_run_check(Startup &startup, std::function<void(platform::Status)> done) {
  if (auto early = std::exchange(startup.early_check, nullptr)) {
    if (!early->finished) {
      early->taker = std::move(done);
      return;
    }
    if (std::chrono::steady_clock::now() - early->finished_at <= early_check_fresh_for) return done(early->outcome);
  }
  check_service_ready(context_of(startup), std::move(done), {}, startup.app.passwords);
}

}  // namespace

void open_workbench(Startup &startup, const platform::CommandCall &, platform::Reply reply) {
  if (const auto scenario = core::acceptance_scenario()) {
    if (*scenario == QLatin1String("load-timeout")) return open_isolated_test_window(startup, reply);
    qCDebug(startup_log).noquote() << "open_workbench refused: the acceptance scenario" << *scenario
                                   << "never contacts the service";
    return reply.reject(msg::acceptance_offline);
  }

  // Clears hidden_to_tray for a retry the user asked for, even a refused one; a start at login
  // that nobody has looked at yet stays in the tray while its workbench loads.
  Claim claim = startup.state->begin_open();
  if (!claim) {
    qCDebug(startup_log) << "open_workbench refused: another one is still opening the workbench";
    return reply.reject(msg::busy);
  }

  take_or_run_check(startup, [&startup, claim, reply](platform::Status ready) {
    if (!ready) {
      startup.app.run_record->add_startup_outcome(QStringLiteral("check_failed"), ready.error(), 0);
      return reply.reject(ready.error());
    }
    replace_old_workbench(startup, claim, reply);
  });
}

void begin_early_check(Startup &startup) {
  if (core::acceptance_scenario()) return;
  auto early = std::make_shared<EarlyCheck>();
  startup.early_check = early;
  check_service_ready(
      context_of(startup),
      [early](platform::Status outcome) {
        early->finished = true;
        early->outcome = std::move(outcome);
        early->finished_at = std::chrono::steady_clock::now();
        if (auto taker = std::move(early->taker)) taker(early->outcome);
      },
      {}, startup.app.passwords);
}

bool workbench_navigation_allowed(Startup &startup, const QUrl &target) {
  const auto outside_refusal = core::external_link_refusal(target);
  if (!outside_refusal) {
    // Post links too: only the page's own hand-over sends them to the post viewer.
    if (startup.browser_pace.take()) {
      qCDebug(startup_log).noquote() << "workbench navigation to" << platform::logged_address(target)
                                     << "cancelled and handed to the default browser: an allowed outside link";
      (void)startup.app.shell.open_in_browser(core::serialize(target));
    } else {
      qCDebug(startup_log).noquote() << "workbench navigation to" << platform::logged_address(target)
                                     << "cancelled, not handed to the default browser: the page hands addresses"
                                     << "over faster than" << HandOverPace::burst << "at once, then one a second";
      if (startup.browser_pace.first_refusal()) platform::log_error(msg::browser_flood.arg(core::serialize(target)));
    }
    return false;
  }
  if (core::is_service_origin(target)) {
    qCDebug(startup_log).noquote() << "workbench navigation to" << platform::logged_address(target)
                                   << "allowed: a page of the service, a new load";
    begin_workbench_load(startup, target);
    return true;
  }
  qCDebug(startup_log).noquote() << "workbench navigation to" << platform::logged_address(target)
                                 << "cancelled: not the service, and not an allowed outside link:" << *outside_refusal;
  return false;
}

}  // namespace tessivo::startup
