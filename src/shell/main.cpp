// Process entry: builds the client and gives the main thread to the event loop.
#include <QApplication>

#include "platform/asset_scheme.h"
#include "platform/diagnostics.h"
#include "platform/termination_signals.h"
#include "platform/tls.h"
#include "shell/app_config.h"
#include "shell/client.h"

int main(int argc, char *argv[]) {
  tessivo::platform::register_asset_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  // Closing a window hides it to the tray; the client ends only by an explicit exit.
  QApplication::setQuitOnLastWindowClosed(false);
  tessivo::shell::config::apply_to_application();
  tessivo::platform::install_extra_certificate_authorities();

  auto client = tessivo::shell::Client::build();
  if (!client) {
    tessivo::platform::log_error(QStringLiteral("创建Tessivo桌面客户端失败: %1").arg(client.error()));
    return 1;
  }
  tessivo::platform::quit_on_termination_signals();
  return QApplication::exec();
}
