#include "platform/web/invoke_bridge.h"

#include <QFile>
#include <QRandomGenerator>
#include <algorithm>

#include "platform/web/logging.h"

namespace tessivo::platform {

namespace {

QString random_hex(int words) {
  QString hex;
  for (int i = 0; i < words; ++i)
    hex += QStringLiteral("%1").arg(QRandomGenerator::system()->generate(), 8, 16, QLatin1Char('0'));
  return hex;
}

}  // namespace

InvokeBridge::InvokeBridge(Handlers handlers, QObject *parent)
    : QObject(parent), handlers_(std::move(handlers)), proof_(random_hex(4)) {}

QString InvokeBridge::page_script() const {
  static const QString script = [] {
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QFile bridge(QStringLiteral(":/platform/invoke_bridge.js"));
    if (!channel.open(QIODevice::ReadOnly) || !bridge.open(QIODevice::ReadOnly)) return QString();
    // One closure, so that the page sees only window.__XHS_INVOKE__ and cannot swap the channel
    // client the bridge relies on.
    return QStringLiteral("(function(){\n") + QString::fromUtf8(channel.readAll()) + QStringLiteral("\n") +
           QString::fromUtf8(bridge.readAll()) + QStringLiteral("\n})();");
  }();
  // Qt 6.8 asks for the clipboard by the origin of the frame that reads it, which the window's
  // permission answer decides; Qt 6.4 only has the page-wide setting.
  constexpr bool read_through_bridge = QT_VERSION < QT_VERSION_CHECK(6, 8, 0);
  return QString(script)
      .replace(QLatin1StringView("@WINDOW_PROOF@"), proof_)
      .replace(QLatin1StringView("@CLIPBOARD_READ_THROUGH_BRIDGE@"),
               read_through_bridge ? QLatin1StringView("yes") : QLatin1StringView("no"));
}

bool InvokeBridge::is_document_token(const QString &token) {
  return token.size() == 32 && std::all_of(token.begin(), token.end(), [](QChar c) {
           return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
         });
}

void InvokeBridge::invoke(const QString &document, int id, const QString &command, const QString &args_json) {
  if (handlers_.call) handlers_.call(document, id, command, args_json);
}

void InvokeBridge::read_clipboard(const QString &document, int id) {
  if (handlers_.read_clipboard) handlers_.read_clipboard(document, id);
}

void InvokeBridge::document_created(const QString &document, const QString &address, const QString &proof) {
  if (proof != proof_ || !is_document_token(document)) {
    qCDebug(web_log).noquote() << "document announcement of" << logged_address(QUrl(address)) << "refused:"
                               << (proof != proof_ ? "without the window's proof" : "its token is of another form");
    return;
  }
  if (handlers_.document_created) handlers_.document_created(document, address);
}

}  // namespace tessivo::platform
