// Assembles the whole client: tray, shell, managed state, handlers and the startup window.
#pragma once

#include <QString>
#include <expected>
#include <memory>

#include "core/app.h"
#include "core/local_worker_state.h"

namespace tessivo::platform {
class SingleInstance;
class Tray;
class WebShell;
}  // namespace tessivo::platform

namespace tessivo::app {

class Client {
 public:
  // Builds the client and opens the startup window; on failure, the error that ends start-up.
  // Needs a QApplication; the caller then runs its event loop. `instance`, unless null, holds this
  // data folder for the process: the client keeps it to the end and, through it, comes forward
  // when a later start hands over.
  static std::expected<std::unique_ptr<Client>, QString> build(std::unique_ptr<platform::SingleInstance> instance);
  ~Client();

 private:
  Client();
  // Called when the event loop is about to end, however it ends.
  void on_exit();

  std::unique_ptr<platform::SingleInstance> instance_;
  std::unique_ptr<platform::Tray> tray_;
  std::unique_ptr<platform::WebShell> shell_;
  core::LocalWorkerState worker_;
  std::shared_ptr<core::StartupState> startup_;
  std::unique_ptr<core::App> app_;
};

}  // namespace tessivo::app
