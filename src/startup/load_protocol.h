// How the client learns that a workbench page is usable: every watched load of the workbench
// window gets an id that the page quotes in its report, and a load that does not report in time
// brings the startup page back with a message.
#pragma once

#include <QUrl>
#include <cstdint>

#include "platform/command_call.h"
#include "shell/app.h"

namespace tessivo::startup {

// How long a load may go without an accepted report before the startup page comes back.
inline constexpr int load_watchdog_ms = 20000;

void begin_workbench_load(shell::App &app, const QUrl &address);
// `address` is where the window's new document was created, before its own scripts could move it.
void deliver_load_id(shell::App &app, platform::Window &window, const QUrl &address);
bool validate_load_report(shell::App &app, const platform::Caller &caller, std::uint64_t load_id,
                          const QString &loaded_url);
void deliver_startup_error(shell::App &app, const QString &message);

void report_workbench_ready(shell::App &app, const platform::CommandCall &call, platform::Reply reply);
void report_workbench_failed(shell::App &app, const platform::CommandCall &call, platform::Reply reply);

// An address as the load record keeps it and as pages report it.
QString serialize(const QUrl &address);

}  // namespace tessivo::startup
