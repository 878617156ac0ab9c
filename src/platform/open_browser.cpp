#include "platform/open_browser.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace tessivo::platform {

Status open_in_default_browser(const QString &address, const QRegularExpression &allowed) {
  if (!allowed.match(address).hasMatch())
    return std::unexpected(QStringLiteral("the address is not allowed to be opened: %1").arg(address));
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  if (!QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode)))
    return std::unexpected(QStringLiteral("the system could not open %1").arg(address));
#else
  // The same hand-over Qt's desktop services make on a desktop session, but without depending on
  // which platform plugin runs (the offscreen one has no desktop services at all).
  if (!QProcess::startDetached(QStringLiteral("xdg-open"), {address}))
    return std::unexpected(QStringLiteral("xdg-open could not be started"));
#endif
  return {};
}

}  // namespace tessivo::platform
