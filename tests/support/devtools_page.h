// Chrome DevTools Protocol client for one page of the running client (evaluate JS, take screenshots).
#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <memory>

class QEventLoop;

namespace tessivo::test {

// Outcome of DevToolsPage::evaluate().
struct EvalResult {
  bool ok = false;      // the expression (or its promise) produced `value`
  QJsonValue value;     // JS `undefined` → QJsonValue::Undefined; NaN/Infinity/-0/BigInt → their text
  bool thrown = false;  // the page threw or the promise rejected; `error` holds the reason
  // A string reason exactly as the page gave it; for other reasons the
  // DevTools description (for an Error: "Error: message\n    at …").
  // When neither ok nor thrown: why the call itself failed (timeout, disconnect, protocol error).
  QString error;
};

// Outcome of DevToolsPage::call().
struct CdpReply {
  QJsonObject result;  // the method's "result" object
  QString error;       // empty on success
  bool ok() const { return error.isEmpty(); }
};

class DevToolsPage {
 public:
  // Opens the target's webSocketDebuggerUrl; nullptr if that fails within `timeout`.
  static std::unique_ptr<DevToolsPage> open(const QUrl &websocket_url, std::chrono::milliseconds timeout);

  ~DevToolsPage();
  DevToolsPage(const DevToolsPage &) = delete;
  DevToolsPage &operator=(const DevToolsPage &) = delete;

  bool is_connected() const;

  // The main frame's current URL (followed through navigations and hash changes).
  QUrl url() const { return url_; }
  // How often the main frame has stopped loading: every navigation ends so, whether it brought a
  // document or was cancelled.
  int stops() const { return stops_; }

  // Runtime.evaluate with awaitPromise and returnByValue.
  EvalResult evaluate(const QString &expression, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // PNG of the visible page; empty on failure (see last_error()).
  QByteArray screenshot_png(std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Any DevTools method, e.g. call("Input.dispatchKeyEvent", {...}).
  CdpReply call(const QString &method, const QJsonObject &params = {},
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // Error of the most recent failed call(), evaluate() or screenshot_png().
  QString last_error() const { return last_error_; }

 private:
  DevToolsPage();
  void on_message(const QString &text);

  QWebSocket socket_;
  int next_id_ = 1;
  QHash<int, QEventLoop *> waiting_;  // calls blocked on a reply, by request id
  QHash<int, QJsonObject> replies_;   // replies that arrived for those calls
  QUrl url_;
  QString main_frame_id_;
  int stops_ = 0;
  QString last_error_;
};

}  // namespace tessivo::test
