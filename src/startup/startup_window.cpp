/*
 * Builds the script that runs ahead of a page's own scripts, and creates the startup window with
 * it. The page globals come first and the embedded page script after them, so that it can read
 * them. create_startup_window then appends the run name, which build_init_script alone does not
 * include.
 */
#include "startup/startup_window.h"

#include <QFile>
#include <QRandomGenerator>

#include "core/page_scripts.h"
#include "core/predicates.h"
#include "platform/asset_origin.h"
#include "startup/logging.h"
#include "startup/messages.h"

namespace tessivo::startup {

QString build_init_script() {
  QString scenario = QStringLiteral("null");
  // With no scenario, or a name that cannot be quoted, the page gets the bare JavaScript value
  // null, not a string.
  if (const auto name = core::acceptance_scenario())
    scenario = core::quote_script_string(*name).value_or(QStringLiteral("null"));
  QString script = QStringLiteral("window.__IS_DESKTOP_CLIENT__=true;window.__XHS_SMOKE_SCENARIO__=") + scenario +
                   QStringLiteral(";window.__XHS_PAGE_ERRORS__=[];");
  QFile page_script(QStringLiteral(":/ui/native_init.js"));
  // If the resource does not open, the script is still returned, with the globals alone.
  if (page_script.open(QIODevice::ReadOnly)) script += QString::fromUtf8(page_script.readAll());
  return script;
}

namespace {

// Names this run of the client to its startup page, which keeps where its flow stands under it
// (a page that replaces one whose renderer died takes it up; a later run does not).
QString run_name() {
  // Drawn at the first call and kept until the process ends, so a startup window created again
  // carries the same name.
  static const QString name = QString::number(QRandomGenerator::system()->generate64(), 16);
  return name;
}

}  // namespace

platform::Status create_startup_window(platform::Shell &shell, bool in_tray) {
  platform::WindowSettings settings;
  settings.label = QString::fromLatin1(core::startup_label);
  settings.content = platform::asset_url(QStringLiteral("/index.html"));
  settings.title = msg::startup_title;
  settings.inner_size = QSize(760, 560);
  settings.min_inner_size = QSize(640, 480);
  settings.resizable = true;
  settings.centered = true;
  settings.visible = !in_tray;
  settings.shown_once_loaded = true;
  settings.runs_while_hidden = in_tray;
  // The name is a 64-bit number in hexadecimal, at most 16 digits, so it needs no escaping between
  // the quotes.
  settings.init_script = build_init_script() + QStringLiteral("window.__TESSIVO_RUN__=\"%1\";").arg(run_name());
  settings.invoke_bridge = true;
  settings.navigation_rule = [](const QUrl &target) {
    const bool allowed = core::is_local_startup_page(target);
    qCDebug(startup_log).noquote() << "startup window navigation to" << platform::logged_address(target)
                                   << (allowed ? "allowed: the startup page" : "cancelled: not the startup page");
    return allowed;
  };
  auto created = shell.create_window(settings);
  if (!created) return std::unexpected(created.error());
  return {};
}

}  // namespace tessivo::startup
