// The application handle that every command and handler reaches the client through.
#pragma once

#include <QObject>
#include <chrono>
#include <functional>
#include <memory>

#include "core/hand_over_pace.h"
#include "core/run_record.h"
#include "core/startup_state.h"
#include "platform/passwords.h"
#include "platform/shell.h"

namespace tessivo::core {

struct App {
  platform::Shell &shell;
  std::shared_ptr<core::StartupState> startup;
  // Takes the tray icon out of the notification area, on the main thread.
  std::function<void()> remove_tray_icons;
  // Ends the client with the given exit code: the event loop stops at once and the process ends
  // once the engine has written the web profile's stores (cookies, web storage) to disk.
  std::function<void(int)> exit;
  // Tells a workbench page that has reported ready after the last one's process died what the
  // dead page had been told (a running worker's state).
  std::function<void()> new_page_after_death;
  // Lives as long as the client: the timers and network work of the startup flow hang on it, so
  // that none of them can outlive what they act on.
  QObject *lifetime = nullptr;
  // How long a watched load of the workbench may go without an accepted report before the
  // startup page comes back: a page that has said nothing this long never will, and the user gets
  // a retry. Tests give a shorter one.
  std::chrono::milliseconds load_watchdog = std::chrono::seconds(20);
  // The passwords that servers and proxies ask for, asked once and kept for the run; none: every
  // such request is refused as if nobody had answered.
  platform::Passwords *passwords = nullptr;
  // How often the workbench's navigations may start the default browser; main thread only.
  std::shared_ptr<HandOverPace> browser_pace = std::make_shared<HandOverPace>();
  // How this run's workbench starts and helper runs went, for the support bundle; main thread only.
  std::shared_ptr<RunRecord> run_record = std::make_shared<RunRecord>();
};

}  // namespace tessivo::core
