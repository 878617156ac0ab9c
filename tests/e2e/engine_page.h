// Helpers for in-process tests of pages in the real engine.
#pragma once

#include <QPointer>
#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <functional>
#include <memory>

#include "platform/web/web_window.h"

namespace tessivo::test {

inline QWebEnginePage *page_of(platform::Window *window) {
  return static_cast<platform::WebWindow *>(window)->page();
}

// Runs a script whose value may be a promise; returns what it settles to, as "ok:JSON" or "err:text".
inline QString settle(platform::Window *window, const QString &expression) {
  QPointer<QWebEnginePage> page = page_of(window);
  page->runJavaScript(QStringLiteral("window.__settled = undefined; Promise.resolve().then(() => (%1))"
                                     ".then(v => window.__settled = 'ok:' + JSON.stringify(v),"
                                     " e => window.__settled = 'err:' + e);")
                          .arg(expression));
  // The page is asked again as soon as it has answered, never on a clock; the questions stop when
  // this call returns, though an answer may still be on its way.
  auto settled = std::make_shared<QString>();
  auto ask = std::make_shared<std::function<void()>>();
  *ask = [page, settled, next = std::weak_ptr(ask)] {
    if (!page) return;
    page->runJavaScript(QStringLiteral("window.__settled"), [settled, next](const QVariant &v) {
      if (v.isValid()) *settled = v.toString();
      if (const auto again = next.lock(); again && settled->isEmpty()) (*again)();
    });
  };
  (*ask)();
  (void)QTest::qWaitFor([&] { return !settled->isEmpty(); }, 10000);
  return *settled;
}

inline bool loaded(platform::Window *window) {
  QSignalSpy spy(page_of(window), &QWebEnginePage::loadFinished);
  return spy.wait(15000);
}

}  // namespace tessivo::test
