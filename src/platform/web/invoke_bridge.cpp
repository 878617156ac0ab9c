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

// A call of a document that has gone, that never announced itself, or whose place another took
// before the call's turn came, has no one to answer.
void drop_call(const QString &command) {
  qCDebug(web_log).noquote() << "command" << command << "dropped: not from the document the window shows";
}

}  // namespace

InvokeBridge::InvokeBridge(Receiver &receiver, QObject *parent)
    : QObject(parent), receiver_(receiver), proof_(random_hex(4)) {}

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

void InvokeBridge::answer(const QString &document, int id, bool ok, const QString &payload) {
  // This side keeps answers of documents that have gone off the channel. Between a reloaded
  // document's creation and its announcement (which precedes every script of its page) the old
  // token still counts here; the page covers that moment, as it settles only answers that carry
  // its own token.
  if (shows(document)) emit answered(document, id, ok, payload);
}

void InvokeBridge::invoke(const QString &document, int id, const QString &command, const QString &args_json) {
  // A message of a document that has gone (its page process may still be sending), or of one
  // that never announced itself, has no one to answer.
  if (!shows(document)) return drop_call(command);
  // The engine tells the window of the page's new address (a new document's, or a route the page
  // set with the history or the hash) from a task it queues, and Qt 6.8's engine may hand over
  // the page's next message before that task has run. The call waits its turn behind it, so that
  // whoever judges the call by the window's address sees the one the document called from.
  QMetaObject::invokeMethod(
      this,
      [this, document, id, command, args_json] {
        // Nor is it judged by the address of a document that took its place meanwhile: that one
        // did not call.
        if (!shows(document)) return drop_call(command);
        receiver_.call(document, id, command, args_json);
      },
      Qt::QueuedConnection);
}

void InvokeBridge::read_clipboard(const QString &document, int id) {
  if (!shows(document)) return;
  // Judged, as a call is, behind the engine's news of the address.
  QMetaObject::invokeMethod(
      this,
      [this, document, id] {
        if (shows(document)) receiver_.read_clipboard(document, id);
      },
      Qt::QueuedConnection);
}

void InvokeBridge::document_created(const QString &document, const QString &address, const QString &proof) {
  if (proof != proof_ || !is_document_token(document)) {
    qCDebug(web_log).noquote() << "document announcement of" << logged_address(QUrl(address)) << "refused:"
                               << (proof != proof_ ? "without the window's proof" : "its token is of another form");
    return;
  }
  document_ = document;
  receiver_.document_created(address);
}

}  // namespace tessivo::platform
