#include "app/client.h"

#include <QApplication>
#include <QIcon>
#include <QSystemTrayIcon>
#include <QUrl>

#include "app/command_line.h"
#include "app/command_table.h"
#include "app/messages.h"
#include "app/support_bundle.h"
#include "app/tray_handler.h"
#include "build_config.h"
#include "core/app_config.h"
#include "core/link_policy.h"
#include "core/predicates.h"
#include "core/window_labels.h"
#include "links/external_links.h"
#include "local/worker.h"
#include "platform/desktop/single_instance.h"
#include "platform/desktop/start_at_login.h"
#include "platform/desktop/tray.h"
#include "platform/diagnostics.h"
#include "platform/files/directories.h"
#include "platform/network/password_dialog.h"
#include "platform/network/passwords.h"
#include "platform/web/web_shell.h"
#include "startup/load_protocol.h"
#include "startup/startup_window.h"
#include "startup/workbench_window.h"

namespace tessivo::app {

namespace {

const QString start_at_login_item = QStringLiteral("start_at_login");

// This program, as the user's login is to start it.
platform::LoginStart login_start() {
  return {.name = core::config::product_name,
          .entry_id = core::config::identifier,
          .icon = core::config::identifier,
          .program = QCoreApplication::applicationFilePath(),
          .arguments = {start_at_login_argument}};
}

// A test of the helpers' time limits cannot wait minutes for them: a development build takes a
// shorter one from the environment. A release build never reads it.
local::HelperTimeLimits helper_time_limits() {
  local::HelperTimeLimits limits;
  if constexpr (build::has_extra_ca) {
    bool given = false;
    const int ms = qEnvironmentVariableIntValue("XHS_TEST_HELPER_TIME_LIMIT_MS", &given);
    if (given && ms > 0) limits.read = limits.remove = std::chrono::milliseconds(ms);
  }
  return limits;
}

}  // namespace

Client::Client() = default;

Client::~Client() {
  // A later start's request would otherwise reach a client that is gone.
  if (instance_) instance_->stop_listening();
  if (tray_) tray_->remove();
}

void Client::on_exit() {
  // However the loop ends, no helper outlives the client.
  local::stop_local_worker(*local_);
}

void Client::command(const platform::CommandCall &call, platform::Reply reply) {
  handle_command(*features_, call, std::move(reply));
}

void Client::choose_start_at_login(bool on) {
  const platform::LoginStart start = login_start();
  if (auto done = platform::set_start_at_login(start, on); !done) {
    const QString text = (on ? msg::start_at_login_failed : msg::stop_at_login_failed).arg(done.error());
    platform::log_error(text);
    tray_->show_notice({msg::tray_start_at_login, text, {}});
  }
  tray_->set_checked(start_at_login_item, platform::starts_at_login(start));
}

std::expected<std::unique_ptr<Client>, QString> Client::build(platform::SingleInstance *instance,
                                                              bool started_at_login) {
  std::unique_ptr<Client> client(new Client());
  client->instance_ = instance;

  // Events wait for the loop, by which time the handler is set.
  client->tray_ =
      std::make_unique<platform::Tray>(QIcon(QStringLiteral(":/") + core::config::tray_icon), tray_menu_items());

  // Asked once for the run, whoever asks first (the readiness check or a page), and kept in
  // memory only: never written to the settings or the log.
  client->passwords_ = std::make_unique<platform::Passwords>(
      [](const platform::PasswordQuestion &question, std::function<void(std::optional<platform::Login>)> answer) {
        platform::ask_password(msg::password_title, question, std::move(answer));
      });

  platform::ShellConfig shell_config{
      .profile_name = QStringLiteral("tessivo"),
      .data_dir = platform::client_data_dir(core::config::identifier).value_or(QString()),
      .command_access = remote_command_access,
      .open_pattern = core::config::open_pattern(),
      .page_powers = core::page_powers,
      .passwords = client->passwords_.get(),
      // The service's own pages only: a page of another site, a frame or the post viewer's
      // outside pages, gets no password from the user.
      .may_ask_password = [](const QUrl &address) { return core::is_service_origin(address); },
      .product_name = core::config::product_name,
      .language = core::config::language,
  };
  Client *self = client.get();
  platform::ShellHandlers handlers{
      .page_load =
          [self](platform::Window &window, const QString &address) {
            const QUrl url(address, QUrl::TolerantMode);
            if (url.isValid()) startup::deliver_load_id(*self->startup_, window, url);
          },
      .navigation_without_document =
          [self](platform::Window &window, const QUrl &address) {
            startup::end_load_without_document(*self->startup_, window, address);
          },
      .stray_documents_repeated =
          [self](platform::Window &window) { startup::fail_workbench_load(*self->startup_, window); },
      .page_died =
          [self](platform::Window &window) {
            // The window shows nothing any more: the workbench's load has failed and the startup
            // page offers the retry; the startup page and the post viewer come back at once.
            if (window.label() == QLatin1String(core::workbench_label))
              startup::end_load_with_dead_page(*self->startup_, window);
            else if (window.label() == QLatin1String(core::startup_label))
              startup::reload_startup_page(window);
            else if (window.label() == QLatin1String(core::post_viewer_label))
              links::recover_post_viewer(window);
          },
      .close_requested =
          [self](platform::Window &window) {
            // Asked at every close: a notification area may come or go while the client runs.
            return handle_close_requested(*self->features_, window, QSystemTrayIcon::isSystemTrayAvailable());
          },
      .commands = self,
      .notice = [self](const platform::Notice &notice) { self->tray_->show_notice(notice); },
      .notification_clicked = [self](platform::Window &) { show_workbench(*self->startup_); },
  };
  client->shell_ = std::make_unique<platform::WebShell>(std::move(shell_config), std::move(handlers));

  client->app_ = std::unique_ptr<core::App>(new core::App{
      .shell = *client->shell_,
      .remove_tray_icons = [self] { self->tray_->remove(); },
      .exit = [](int code) { QCoreApplication::exit(code); },
      .lifetime = client->shell_.get(),
      .passwords = client->passwords_.get(),
  });
  client->local_ =
      std::unique_ptr<local::Local>(new local::Local{.app = *client->app_, .helper_limits = helper_time_limits()});
  client->startup_ = std::unique_ptr<startup::Startup>(new startup::Startup{
      .app = *client->app_,
      // The worker's state is the local components'; a page that replaces a dead one is told it.
      .new_page_after_death = [self] { local::tell_new_page_worker_status(*self->local_); },
  });
  client->features_ = std::unique_ptr<Features>(
      new Features{.app = *client->app_, .startup = *client->startup_, .local = *client->local_});
  // A start at login comes up in the tray; without one to come up in, its windows come forward as
  // at any start, or the user could never reach them.
  const bool in_tray = started_at_login && QSystemTrayIcon::isSystemTrayAvailable();
  if (in_tray) client->startup_->state->hold_in_tray();
  client->bundle_ = std::make_unique<SupportBundle>(
      client->app_->run_record, [self](const platform::Notice &notice) { self->tray_->show_notice(notice); });
  const TrayActions tray_actions{
      .start_at_login = [self](bool on) { self->choose_start_at_login(on); },
      .export_diagnostics = [self] { self->bundle_->export_bundle(); },
  };
  client->tray_->set_handler([self, tray_actions](const platform::TrayEvent &event) {
    handle_tray_event(*self->features_, event, tray_actions);
  });

  startup::begin_early_check(*client->startup_);
  if (auto created = startup::create_startup_window(*client->shell_, in_tray); !created)
    return std::unexpected(created.error());
  // After the startup page's load has begun, which waits for nothing of the tray, and still before
  // any window comes on screen (that needs the loop): the client is in the notification area
  // from its first window on.
  client->tray_->set_checked(start_at_login_item, platform::starts_at_login(login_start()));
  client->tray_->show();
  // Only now is there a window for a hand-over to bring forward; until then a later start waits.
  if (client->instance_)
    if (auto listening = client->instance_->listen([self] { show_workbench(*self->startup_); }); !listening)
      platform::log_error(msg::no_handover_channel.arg(listening.error()));

  QObject::connect(client->shell_.get(), &platform::WebShell::last_window_closed, qApp, [] { QApplication::quit(); });
  QObject::connect(qApp, &QCoreApplication::aboutToQuit, client->shell_.get(), [self] { self->on_exit(); });
  return client;
}

}  // namespace tessivo::app
