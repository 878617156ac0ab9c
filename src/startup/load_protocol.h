// How the client learns that a workbench page is usable: every watched load of the workbench
// window gets an id that the page quotes in its report, and a load that does not report in time
// brings the startup page back with a message.
#pragma once

#include <QUrl>
#include <cstdint>

#include "platform/command_call.h"
#include "startup/startup.h"

namespace tessivo::startup {

// A load without an accepted report within `startup.load_watchdog` brings the startup page back.
void begin_workbench_load(Startup &startup, const QUrl &address);
// The window's navigation begun at `address` ended without a new document (a download, a 204, a
// redirect handed to the default browser): it was no load, and the shown document keeps its own.
void end_load_without_document(Startup &startup, platform::Window &window, const QUrl &address);
// The workbench's page kept leaving for documents that may not stay, or its renderer died: its load
// has failed, and the startup page offers the retry (which builds the workbench afresh).
void fail_workbench_load(Startup &startup, platform::Window &window);
// The workbench's renderer died: its load has failed as above.
void end_load_with_dead_page(Startup &startup, platform::Window &window);
// The startup page's renderer died: the page comes back at once, in the state the startup flow is
// in (the page keeps that state in its storage under this run's name).
void reload_startup_page(platform::Window &window);
// `address` is where the window's new document was created, before its own scripts could move it.
void deliver_load_id(Startup &startup, platform::Window &window, const QUrl &address);
bool validate_load_report(Startup &startup, const platform::Caller &caller, std::uint64_t load_id,
                          const QString &loaded_url);
void deliver_startup_error(Startup &startup, const QString &message);

// The scripts the startup road runs in its windows: the startup page's error callback, and the id
// of a workbench load.
QString startup_error_script(const QString &message);
QString load_id_script(std::uint64_t load_id);

struct LoadReport {
  std::uint64_t load_id = 0;
  QString loaded_url;
};

void report_workbench_ready(Startup &startup, const platform::CommandCall &call, const LoadReport &report,
                            platform::Reply reply);
void report_workbench_failed(Startup &startup, const platform::CommandCall &call, const LoadReport &report,
                             platform::Reply reply);

}  // namespace tessivo::startup
