// Chrome DevTools Protocol client for one page of the running client.
#include "devtools_page.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkProxy>
#include <QTimer>

namespace tessivo::test {

DevToolsPage::DevToolsPage() {
  // An inherited http_proxy must not swallow loopback traffic.
  socket_.setProxy(QNetworkProxy::NoProxy);
  QObject::connect(&socket_, &QWebSocket::textMessageReceived, &socket_,
                   [this](const QString &text) { on_message(text); });
  // Nothing more will arrive: release every blocked call at once instead of at its timeout.
  QObject::connect(&socket_, &QWebSocket::disconnected, &socket_, [this] {
    for (QEventLoop *loop : std::as_const(waiting_)) loop->quit();
  });
}

DevToolsPage::~DevToolsPage() {
  socket_.disconnect();
  socket_.abort();
}

std::unique_ptr<DevToolsPage> DevToolsPage::open(const QUrl &websocket_url, std::chrono::milliseconds timeout) {
  std::unique_ptr<DevToolsPage> page(new DevToolsPage);
  QEventLoop loop;
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  QObject::connect(&page->socket_, &QWebSocket::connected, &loop, &QEventLoop::quit);
  QObject::connect(&page->socket_, &QWebSocket::disconnected, &loop, &QEventLoop::quit);
  page->socket_.open(websocket_url);
  loop.exec();
  if (!page->is_connected()) return nullptr;

  // Page events keep url() current; the frame tree gives the starting point.
  if (!page->call("Page.enable", {}, timeout).ok()) return nullptr;
  const CdpReply tree = page->call("Page.getFrameTree", {}, timeout);
  if (!tree.ok()) return nullptr;
  const QJsonObject frame = tree.result["frameTree"].toObject()["frame"].toObject();
  page->main_frame_id_ = frame["id"].toString();
  page->url_ = QUrl(frame["url"].toString());
  return page;
}

bool DevToolsPage::is_connected() const {
  return socket_.state() == QAbstractSocket::ConnectedState;
}

CdpReply DevToolsPage::call(const QString &method, const QJsonObject &params, std::chrono::milliseconds timeout) {
  CdpReply reply;
  if (!is_connected()) {
    reply.error = QStringLiteral("%1: not connected to the page").arg(method);
    last_error_ = reply.error;
    return reply;
  }
  const int id = next_id_++;
  const QJsonObject request{{"id", id}, {"method", method}, {"params", params}};
  socket_.sendTextMessage(QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)));

  QEventLoop loop;
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  waiting_.insert(id, &loop);
  loop.exec();
  waiting_.remove(id);

  if (!replies_.contains(id)) {
    reply.error = is_connected() ? QStringLiteral("%1: no reply within %2 ms").arg(method).arg(timeout.count())
                                 : QStringLiteral("%1: connection to the page closed").arg(method);
    last_error_ = reply.error;
    return reply;
  }
  const QJsonObject message = replies_.take(id);
  if (message.contains("error")) {
    const QJsonObject error = message["error"].toObject();
    reply.error = QStringLiteral("%1: %2").arg(method, error["message"].toString());
    if (error.contains("data")) reply.error += QStringLiteral(" (%1)").arg(error["data"].toString());
    last_error_ = reply.error;
    return reply;
  }
  reply.result = message["result"].toObject();
  return reply;
}

EvalResult DevToolsPage::evaluate(const QString &expression, std::chrono::milliseconds timeout) {
  EvalResult out;
  const CdpReply reply =
      call("Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, timeout);
  if (!reply.ok()) {
    out.error = reply.error;
    return out;
  }
  if (reply.result.contains("exceptionDetails")) {
    const QJsonObject details = reply.result["exceptionDetails"].toObject();
    const QJsonObject exception = details["exception"].toObject();
    out.thrown = true;
    if (exception["type"] == QLatin1String("string"))
      out.error = exception["value"].toString();
    else if (exception.contains("description"))
      out.error = exception["description"].toString();
    else
      out.error = details["text"].toString();
    last_error_ = out.error;
    return out;
  }
  const QJsonObject result = reply.result["result"].toObject();
  out.ok = true;
  if (result.contains("value"))
    out.value = result["value"];
  else if (result.contains("unserializableValue"))
    out.value = result["unserializableValue"];
  else
    out.value = QJsonValue(QJsonValue::Undefined);
  return out;
}

QByteArray DevToolsPage::screenshot_png(std::chrono::milliseconds timeout) {
  const CdpReply reply = call("Page.captureScreenshot", {{"format", "png"}}, timeout);
  if (!reply.ok()) return {};
  return QByteArray::fromBase64(reply.result["data"].toString().toLatin1());
}

void DevToolsPage::on_message(const QString &text) {
  const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
  if (message.contains("id")) {
    const int id = message["id"].toInt();
    // A reply nobody waits for any more (its call timed out) is dropped.
    if (QEventLoop *loop = waiting_.value(id)) {
      replies_.insert(id, message);
      loop->quit();
    }
    return;
  }
  const QString method = message["method"].toString();
  const QJsonObject params = message["params"].toObject();
  if (method == QLatin1String("Page.frameNavigated")) {
    const QJsonObject frame = params["frame"].toObject();
    if (!frame.contains("parentId")) {
      main_frame_id_ = frame["id"].toString();
      url_ = QUrl(frame["url"].toString());
    }
  } else if (method == QLatin1String("Page.navigatedWithinDocument")) {
    if (params["frameId"].toString() == main_frame_id_) url_ = QUrl(params["url"].toString());
  } else if (method == QLatin1String("Page.frameStoppedLoading")) {
    if (params["frameId"].toString() == main_frame_id_) ++stops_;
  }
}

}  // namespace tessivo::test
