#include "platform/desktop/open_browser.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

#include "platform/logging.h"

namespace tessivo::platform {

Status open_in_default_browser(const QString &address, const QRegularExpression &allowed) {
  if (!allowed.match(address).hasMatch()) {
    qCDebug(platform_log).noquote() << "address" << logged_address(QUrl(address))
                                    << "not handed to the default browser: it is not of the form the browser may get";
    return std::unexpected(QStringLiteral("the address is not allowed to be opened: %1").arg(address));
  }
#if defined(Q_OS_WIN) || defined(Q_OS_MACOS)
  if (!QDesktopServices::openUrl(QUrl(address, QUrl::StrictMode)))
    return std::unexpected(QStringLiteral("the system could not open %1").arg(address));
#else
  // The same hand-over Qt's desktop services make on a desktop session, but without depending on
  // which platform plugin runs (the offscreen one has no desktop services at all).
  if (!QProcess::startDetached(QStringLiteral("xdg-open"), {address}))
    return std::unexpected(QStringLiteral("xdg-open could not be started"));
#endif
  qCDebug(platform_log).noquote() << "address" << logged_address(QUrl(address)) << "handed to the default browser";
  return {};
}

Status show_in_file_manager(const QString &file) {
  const QString native = QDir::toNativeSeparators(QFileInfo(file).absoluteFilePath());
#if defined(Q_OS_WIN)
  // Explorer reads "/select," and the path as one argument of its own quoting, which QProcess's
  // quoting of a path with spaces would break; a Windows path cannot hold a quote.
  QProcess explorer;
  explorer.setProgram(QStringLiteral("explorer.exe"));
  explorer.setNativeArguments(QStringLiteral("/select,\"%1\"").arg(native));
  if (!explorer.startDetached()) return std::unexpected(QStringLiteral("explorer.exe could not be started"));
#elif defined(Q_OS_MACOS)
  if (!QProcess::startDetached(QStringLiteral("open"), {QStringLiteral("-R"), native}))
    return std::unexpected(QStringLiteral("open could not be started"));
#else
  // No file manager call selects a file on every desktop; the folder itself is what xdg-open
  // shows, as with addresses above.
  if (!QProcess::startDetached(QStringLiteral("xdg-open"), {QFileInfo(file).absolutePath()}))
    return std::unexpected(QStringLiteral("xdg-open could not be started"));
#endif
  return {};
}

}  // namespace tessivo::platform
