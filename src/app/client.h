// Assembles the whole client: tray, shell, managed state, handlers and the startup window.
#pragma once

#include <QString>
#include <expected>
#include <memory>

#include "app/features.h"
#include "core/app.h"
#include "local/local.h"
#include "platform/command_call.h"
#include "startup/startup.h"

namespace tessivo::platform {
class Passwords;
class SingleInstance;
class Tray;
class WebShell;
}  // namespace tessivo::platform

namespace tessivo::app {

class SupportBundle;

class Client : private platform::CommandHandler {
 public:
  // Builds the client and opens the startup window; on failure, the error that ends start-up.
  // Needs a QApplication; the caller then runs its event loop and, once it has returned, deletes
  // the client before the application: the windows' pages go before their web profile, and the
  // profile before the engine, which writes the profile's stores to disk as it ends. `instance`,
  // unless null, holds this data folder for the process and outlives the client; through it the
  // client comes forward when a later start hands over. `started_at_login`: the user's login
  // started the client, which then comes up in the tray where there is one.
  static std::expected<std::unique_ptr<Client>, QString> build(platform::SingleInstance *instance,
                                                               bool started_at_login = false);
  ~Client() override;

 private:
  Client();
  // The calls of pages that the shell lets through go to the command table.
  void command(const platform::CommandCall &call, platform::Reply reply) override;
  // Called when the event loop is about to end, however it ends.
  void on_exit();
  // The tray's 开机启动: writes or removes what starts the client at login; the check mark then
  // shows what the next login does, the user's choice or not.
  void choose_start_at_login(bool on);

  platform::SingleInstance *instance_ = nullptr;
  std::unique_ptr<platform::Tray> tray_;
  // Outlives the shell and its windows, whose pages and checks may be waiting for an answer.
  std::unique_ptr<platform::Passwords> passwords_;
  std::unique_ptr<platform::WebShell> shell_;
  std::unique_ptr<core::App> app_;
  std::unique_ptr<local::Local> local_;
  std::unique_ptr<startup::Startup> startup_;
  std::unique_ptr<Features> features_;
  // Last: a bundle still being written is finished while everything it reports to is there.
  std::unique_ptr<SupportBundle> bundle_;
};

}  // namespace tessivo::app
