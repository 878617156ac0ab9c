// Helpers for in-process tests of pages in the real engine.
#pragma once

#include <QSignalSpy>
#include <QTest>
#include <QWebEnginePage>
#include <memory>

#include "platform/web_window.h"

namespace tessivo::test {

inline QWebEnginePage *page_of(platform::Window *window) {
  return static_cast<platform::WebWindow *>(window)->page();
}

// Runs a script whose value may be a promise; returns what it settles to, as "ok:JSON" or "err:text".
inline QString settle(platform::Window *window, const QString &expression) {
  QWebEnginePage *page = page_of(window);
  page->runJavaScript(QStringLiteral("window.__settled = undefined; Promise.resolve().then(() => (%1))"
                                     ".then(v => window.__settled = 'ok:' + JSON.stringify(v),"
                                     " e => window.__settled = 'err:' + e);")
                          .arg(expression));
  // Shared with the answers: an answer to an earlier poll may come after this call has returned.
  auto settled = std::make_shared<QString>();
  (void)QTest::qWaitFor(
      [&] {
        page->runJavaScript(QStringLiteral("window.__settled"), [settled](const QVariant &v) {
          if (v.isValid()) *settled = v.toString();
        });
        QTest::qWait(20);
        return !settled->isEmpty();
      },
      10000);
  return *settled;
}

inline bool loaded(platform::Window *window) {
  QSignalSpy spy(page_of(window), &QWebEnginePage::loadFinished);
  return spy.wait(15000);
}

}  // namespace tessivo::test
