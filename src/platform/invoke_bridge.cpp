#include "platform/invoke_bridge.h"

#include <QFile>
#include <algorithm>

namespace tessivo::platform {

InvokeBridge::InvokeBridge(Handlers handlers, QObject *parent) : QObject(parent), handlers_(std::move(handlers)) {}

QString InvokeBridge::page_script() {
  static const QString script = [] {
    QFile channel(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    QFile bridge(QStringLiteral(":/platform/invoke_bridge.js"));
    if (!channel.open(QIODevice::ReadOnly) || !bridge.open(QIODevice::ReadOnly)) return QString();
    // One closure, so that the page sees only window.__XHS_INVOKE__ and cannot swap the channel
    // client the bridge relies on.
    return QStringLiteral("(function(){\n") + QString::fromUtf8(channel.readAll()) + QStringLiteral("\n") +
           QString::fromUtf8(bridge.readAll()) + QStringLiteral("\n})();");
  }();
  return script;
}

bool InvokeBridge::is_document_token(const QString &token) {
  return token.size() == 32 && std::all_of(token.begin(), token.end(), [](QChar c) {
           return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'));
         });
}

void InvokeBridge::invoke(const QString &document, int id, const QString &command, const QString &args_json) {
  if (handlers_.call) handlers_.call(document, id, command, args_json);
}

void InvokeBridge::document_created(const QString &document, const QString &address) {
  if (handlers_.document_created) handlers_.document_created(document, address);
}

}  // namespace tessivo::platform
