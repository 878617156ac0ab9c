#include "links/external_links.h"

#include <chrono>
#include <optional>

#include "core/link_policy.h"
#include "core/page_scripts.h"
#include "core/predicates.h"
#include "core/window_labels.h"
#include "links/logging.h"
#include "links/messages.h"
#include "platform/desktop/machine.h"

namespace tessivo::links {

namespace {

// The download page of the platform this client runs on.
QString download_page() {
  switch (platform::machine_kind()) {
    case platform::MachineKind::mac_arm:
      return QStringLiteral("/downloads/mac-arm/");
    case platform::MachineKind::mac_intel:
      return QStringLiteral("/downloads/mac-intel/");
    case platform::MachineKind::windows:
    case platform::MachineKind::other:
      break;
  }
  return QStringLiteral("/downloads/windows/");
}

}  // namespace

void open_external_action(core::App &app, const platform::CommandCall &, const ExternalActionArgs &args,
                          platform::Reply reply) {
  const QUrl &target = args.url;
  if (const auto refusal = core::external_link_refusal(target)) {
    qCDebug(links_log).noquote() << "outside link" << platform::logged_address(target) << "refused:" << *refusal;
    return reply.reject(msg::link_refused);
  }

  const QString address = core::serialize(target);
  if (core::is_post_host(target)) {
    qCDebug(links_log).noquote() << "outside link" << platform::logged_address(target) << "goes to the post viewer";
    // Window work belongs to the main thread; the command does not wait for the viewer.
    if (!app.shell.post([&app, address] { open_post_viewer(app, address); }))
      return reply.reject(msg::viewer_unavailable);
    return reply.resolve();
  }
  qCDebug(links_log).noquote() << "outside link" << platform::logged_address(target) << "goes to the default browser";
  if (!app.shell.open_in_browser(address)) return reply.reject(msg::browser_failed);
  reply.resolve();
}

void open_client_download(core::App &app, const platform::CommandCall &, platform::Reply reply) {
  // Built here, not received from a page, so it needs no allowlist.
  if (!app.shell.open_in_browser(core::serialize(core::service_url(download_page()))))
    return reply.reject(msg::download_failed);
  reply.resolve();
}

void open_post_viewer(core::App &app, const QString &address) {
  const QString label = QString::fromLatin1(core::post_viewer_label);
  if (platform::Window *viewer = app.shell.window(label)) {
    (void)viewer->unminimize();
    (void)viewer->show();
    (void)viewer->set_focus();
    (void)viewer->eval(post_viewer_navigation_script(address));
    return;
  }
  platform::WindowSettings settings;
  settings.label = label;
  settings.content = QUrl(address, QUrl::TolerantMode);
  settings.title = msg::post_viewer_title;
  settings.inner_size = QSize(980, 780);
  settings.min_inner_size = QSize(640, 480);
  settings.centered = true;
  settings.logs_console = false;
  settings.browser_tools = true;
  const auto created = app.shell.create_window(settings);
  if (created) return;
  if (platform::Window *workbench = app.shell.window(QString::fromLatin1(core::workbench_label)))
    (void)workbench->eval(post_viewer_failure_script(created.error()));
}

void recover_post_viewer(platform::Window &viewer) {
  constexpr auto second_death_within = std::chrono::minutes(1);
  // There is one viewer at a time; its deaths are counted across reopenings only within the minute.
  static std::optional<std::chrono::steady_clock::time_point> last_death;
  const auto now = std::chrono::steady_clock::now();
  if (last_death && now - *last_death < second_death_within) {
    last_death.reset();
    (void)viewer.close();
    return;
  }
  last_death = now;
  (void)viewer.reload();
}

QString post_viewer_navigation_script(const QString &address) {
  return core::fill_script(u"window.location.href = {};", {core::quoted_or(address, QStringLiteral("''"))});
}

QString post_viewer_failure_script(const QString &error) {
  return core::fill_script(u"window.alert({});",
                           {core::quoted(msg::viewer_not_opened_because + error, msg::viewer_not_opened)});
}

}  // namespace tessivo::links
