// Assembles the whole client: tray, shell, managed state, handlers and the startup window.
#pragma once

#include <QString>
#include <expected>
#include <memory>

#include "local/local_worker_state.h"
#include "shell/app.h"

namespace tessivo::platform {
class Tray;
class WebShell;
}  // namespace tessivo::platform

namespace tessivo::shell {

class Client {
 public:
  // Builds the client and opens the startup window; on failure, the error that ends start-up.
  // Needs a QApplication; the caller then runs its event loop.
  static std::expected<std::unique_ptr<Client>, QString> build();
  ~Client();

 private:
  Client();
  // Called when the event loop is about to end, however it ends.
  void on_exit();

  std::unique_ptr<platform::Tray> tray_;
  std::unique_ptr<platform::WebShell> shell_;
  local::LocalWorkerState worker_;
  std::shared_ptr<startup::StartupState> startup_;
  std::unique_ptr<App> app_;
};

}  // namespace tessivo::shell
