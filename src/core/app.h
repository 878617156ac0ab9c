// The application handle: what every feature shares and reaches the client through. What one
// feature alone keeps is that feature's (startup::Startup, local::Local).
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "core/run_record.h"
#include "platform/network/passwords.h"
#include "platform/shell.h"

namespace tessivo::core {

struct App {
  platform::Shell &shell;
  // Takes the tray icon out of the notification area, on the main thread.
  std::function<void()> remove_tray_icons;
  // Ends the client with the given exit code: the event loop stops at once and the process ends
  // once the engine has written the web profile's stores (cookies, web storage) to disk.
  std::function<void(int)> exit;
  // Lives as long as the client: the timers and network work of the startup flow hang on it, so
  // that none of them can outlive what they act on.
  QObject *lifetime = nullptr;
  // The passwords that servers and proxies ask for, asked once and kept for the run; none: every
  // such request is refused as if nobody had answered.
  platform::Passwords *passwords = nullptr;
  // How this run's workbench starts and helper runs went, for the support bundle; main thread only.
  std::shared_ptr<RunRecord> run_record = std::make_shared<RunRecord>();
};

}  // namespace tessivo::core
