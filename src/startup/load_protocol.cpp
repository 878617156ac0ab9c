#include "startup/load_protocol.h"

#include <QCoreApplication>
#include <QTimer>

#include "core/page_scripts.h"
#include "core/predicates.h"
#include "startup/logging.h"
#include "startup/messages.h"
#include "startup/startup_window.h"

namespace tessivo::startup {

namespace {

const QString main_label = QString::fromLatin1(core::workbench_label);
const QString startup_window_label = QString::fromLatin1(core::startup_label);

void start_watchdog(Startup &startup, std::uint64_t id, std::chrono::milliseconds period) {
  QObject *context = startup.app.lifetime ? startup.app.lifetime : QCoreApplication::instance();
  // The watchdog keeps its own reference to the record; it is never cancelled, a load that was
  // answered or superseded simply fails its test when the time comes.
  QTimer::singleShot(period, context, [&startup, context, state = startup.state, id] {
    if (!state->awaits_report(id)) return;
    // A load waits while the user types a password that a server or proxy asked for (the page
    // cannot come before it), and gets a whole period once the last question has closed: the
    // window is not taken from under the dialog, nor from a page that only just got its answer.
    if (platform::Passwords *passwords = startup.app.passwords) {
      if (passwords->asking()) {
        auto once = std::make_shared<QMetaObject::Connection>();
        *once = QObject::connect(passwords, &platform::Passwords::questions_closed, context, [&startup, once, id] {
          QObject::disconnect(*once);
          start_watchdog(startup, id, startup.load_watchdog);
        });
        return;
      }
      if (const auto since = passwords->since_last_question(); since && *since < startup.load_watchdog)
        return start_watchdog(startup, id, startup.load_watchdog - *since);
    }
    deliver_startup_error(startup, msg::load_timed_out);
  });
}

}  // namespace

void begin_workbench_load(Startup &startup, const QUrl &address) {
  auto &state = *startup.state;
  // An in-page move of a ready workbench is not a new load. "In-page" is judged against what the
  // window shows now: the page's router may have moved its fragment since the load began, and a
  // reload of where it moved to is a new load all the same.
  const platform::Window *workbench = startup.app.shell.window(main_label);
  const std::optional<QUrl> shown = workbench ? workbench->url() : std::nullopt;
  if (state.workbench_ready() && shown && core::only_fragment_changed(*shown, address)) {
    state.move_in_page(address);
    return;
  }
  start_watchdog(startup, state.begin_load(address), startup.load_watchdog);
}

void end_load_without_document(Startup &startup, platform::Window &window, const QUrl &address) {
  if (window.label() == main_label) startup.state->resume_shown_load(address);
}

void fail_workbench_load(Startup &startup, platform::Window &window) {
  if (window.label() != main_label) return;
  // The load's outcome is known; its watchdog must not replace the message later.
  startup.state->fail_current_load();
  deliver_startup_error(startup, msg::load_failed);
}

void end_load_with_dead_page(Startup &startup, platform::Window &window) {
  if (window.label() != main_label) return;
  startup.state->page_died();
  fail_workbench_load(startup, window);
}

void reload_startup_page(platform::Window &window) {
  if (window.label() == startup_window_label) (void)window.reload();
}

void deliver_load_id(Startup &startup, platform::Window &window, const QUrl &address) {
  if (window.label() != main_label || !core::is_service_origin(address)) return;
  // The id goes with the document the load created, not with the address it has by the time its
  // notice arrives: a hash router may already have set its route. From here on the load's reports
  // are the ones this document sends, with whatever address it then has.
  if (const auto id = startup.state->adopt_document(address, window.document())) (void)window.eval(load_id_script(*id));
}

bool validate_load_report(Startup &startup, const platform::Caller &caller, std::uint64_t load_id,
                          const QString &loaded_url) {
  const auto refused = [&](const char *why) {
    qCDebug(startup_log).noquote() << QStringLiteral("report of load %1 from window %2, page %3, refused:")
                                          .arg(QString::number(load_id), caller.label,
                                               platform::logged_address(caller.url))
                                   << why;
    return false;
  };
  if (caller.label != main_label || !caller.url || !core::is_service_origin(*caller.url))
    return refused("not from a service page in the window main");
  if (load_id != startup.state->current_load_id()) return refused("it names another load than the current one");
  // The page writes its address as the browser does and the client as its own parser does; the
  // two differ for some characters ("{" or "|" in a query, say), so the page's text is read with
  // the same parser before the comparison.
  const QUrl reported(loaded_url, QUrl::TolerantMode);
  if (!reported.isValid() || !core::same_address(reported, *caller.url))
    return refused("the address it reports is not its page's");
  // Only the document that was handed this load's id speaks for it; a document of an older load
  // or of another address never was, whatever id it quotes.
  if (!startup.state->is_load_document(caller.document))
    return refused("its document is not the one given the load's id");
  qCDebug(startup_log).noquote() << "report of load" << load_id << "accepted";
  return true;
}

void report_workbench_ready(Startup &startup, const platform::CommandCall &call, const LoadReport &report,
                            platform::Reply reply) {
  if (!validate_load_report(startup, call.caller, report.load_id, report.loaded_url))
    return reply.reject(msg::stale_report);
  auto &state = *startup.state;
  (void)state.report_ready(report.load_id);
  startup.app.run_record->add_startup_outcome(QStringLiteral("ready"), {}, report.load_id);
  if (!state.hidden_to_tray()) {
    platform::Window *workbench = startup.app.shell.window(main_label);
    if (!workbench || !workbench->unminimize()) return reply.reject(msg::cannot_restore);
    if (!workbench->show()) return reply.reject(msg::cannot_show);
    (void)workbench->set_focus();
  }
  if (platform::Window *startup_window = startup.app.shell.window(startup_window_label)) (void)startup_window->hide();
  if (state.take_page_death() && startup.new_page_after_death) startup.new_page_after_death();
  reply.resolve();
}

void report_workbench_failed(Startup &startup, const platform::CommandCall &call, const LoadReport &report,
                             platform::Reply reply) {
  if (validate_load_report(startup, call.caller, report.load_id, report.loaded_url)) {
    (void)startup.state->report_failed(report.load_id);
    deliver_startup_error(startup, msg::load_failed);
  }
  reply.resolve();
}

void deliver_startup_error(Startup &startup, const QString &message) {
  auto &state = *startup.state;
  startup.app.run_record->add_startup_outcome(
      message == msg::load_timed_out ? QStringLiteral("timed_out") : QStringLiteral("failed"), message,
      state.current_load_id());
  state.startup_error_delivered();
  if (platform::Window *workbench = startup.app.shell.window(main_label)) (void)workbench->hide();
  platform::Window *startup_window = startup.app.shell.window(startup_window_label);
  if (!startup_window) return;
  (void)startup_window->eval(startup_error_script(message));
  (void)startup_window->set_title(msg::connection_error_title);
  if (state.hidden_to_tray()) return;
  (void)startup_window->unminimize();
  (void)startup_window->show();
  (void)startup_window->set_focus();
}

QString startup_error_script(const QString &message) {
  return core::fill_script(u"if(window.onNativeStartupError)window.onNativeStartupError({});",
                           {core::quoted(message, msg::connection_error_fallback)});
}

QString load_id_script(std::uint64_t load_id) {
  return core::fill_script(u"window.__XHS_LOAD_ID__={};", {QString::number(load_id)});
}

}  // namespace tessivo::startup
