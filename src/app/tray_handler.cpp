#include "app/tray_handler.h"

#include "app/messages.h"
#include "core/window_labels.h"
#include "local/worker.h"

namespace tessivo::app {

namespace {

const QString main_label = QString::fromLatin1(core::workbench_label);
const QString startup_window_label = QString::fromLatin1(core::startup_label);
const QString post_viewer_label = QString::fromLatin1(core::post_viewer_label);

// No window is closed and no page is told: the windows end with the process.
void quit(Features &features) {
  local::stop_local_worker(features.local);
  if (features.app.remove_tray_icons) features.app.remove_tray_icons();
  if (features.app.exit) features.app.exit(0);
}

bool another_window_shown(core::App &app, const platform::Window &closing) {
  for (const QString &label : {main_label, startup_window_label, post_viewer_label}) {
    const platform::Window *window = app.shell.window(label);
    if (window && window != &closing && window->is_visible().value_or(false)) return true;
  }
  return false;
}

}  // namespace

QVector<platform::TrayMenuItem> tray_menu_items() {
  return {{QStringLiteral("show"), msg::tray_show},
          {QStringLiteral("hide"), msg::tray_hide},
          {QString(), QString()},
          {QStringLiteral("start_at_login"), msg::tray_start_at_login, true},
          {QStringLiteral("export_diagnostics"), msg::tray_export_diagnostics},
          {QString(), QString()},
          {QStringLiteral("quit"), msg::tray_quit}};
}

void show_workbench(startup::Startup &startup) {
  startup.state->show_from_tray();
  platform::Window *window =
      startup.app.shell.window(startup.state->workbench_ready() ? main_label : startup_window_label);
  if (!window) return;
  (void)window->unminimize();
  (void)window->show();
  (void)window->set_focus();
}

void handle_tray_event(Features &features, const platform::TrayEvent &event, const TrayActions &actions) {
  using Kind = platform::TrayEvent::Kind;
  if (event.kind == Kind::LeftClick) {
    show_workbench(features.startup);
    return;
  }
  if (event.kind != Kind::MenuItem) return;
  if (event.item_id == QLatin1String("quit")) {
    quit(features);
  } else if (event.item_id == QLatin1String("show")) {
    show_workbench(features.startup);
  } else if (event.item_id == QLatin1String("hide")) {
    features.startup.state->hide_to_tray();
    for (const QString &label : {main_label, startup_window_label})
      if (platform::Window *window = features.app.shell.window(label)) (void)window->hide();
  } else if (event.item_id == QLatin1String("start_at_login")) {
    if (actions.start_at_login) actions.start_at_login(event.checked);
  } else if (event.item_id == QLatin1String("export_diagnostics")) {
    if (actions.export_diagnostics) actions.export_diagnostics();
  }
}

bool handle_close_requested(Features &features, platform::Window &window, bool tray_available) {
  if (features.startup.state->replacing_workbench()) return true;
  if (!tray_available && !another_window_shown(features.app, window)) {
    quit(features);
    return true;
  }
  if (window.label() != main_label && window.label() != startup_window_label) return true;
  features.startup.state->hide_to_tray();
  (void)window.hide();
  return false;
}

}  // namespace tessivo::app
