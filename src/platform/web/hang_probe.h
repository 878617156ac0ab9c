// Tells a page on screen that runs no more (an endless script) from one that is only busy, and
// ends its renderer, so that its window goes the way of one whose page died. The page is asked
// for a trivial answer every probe interval; one that has not given it after the time below is
// unresponsive. A busy page answers between its tasks, however long it is busy in all.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>

#include "platform/web/page_clock.h"

class QWebEnginePage;

namespace tessivo::platform {

class HangProbe : public QObject {
  Q_OBJECT
 public:
  static constexpr int probe_interval_ms = 5'000;
  static constexpr qint64 unresponsive_after_ms = 30'000;

  // `label` names the window in the log. `judged` says whether the page is judged now: nothing is
  // judged while its window is not on screen or a dialog is open (a page then may not run
  // scripts, and nobody is waiting for it).
  HangProbe(QString label, std::function<bool()> judged, PageClock clock, QObject *parent = nullptr);

  // Looks at the page every probe interval from now on.
  void start() { timer_.start(probe_interval_ms); }
  // Follows the window's page (its first, or one that took a dead one's place): its navigations,
  // and its renderer, which is ended when the page is unresponsive.
  void watch(QWebEnginePage *page);
  // One probe interval's look at the page.
  void check();
  // A probe out no longer counts: one sent to a document that a navigation then replaced, say, is
  // never answered.
  void forget();

 signals:
  // The page has not answered for too long: its renderer is being ended, and the probe starts
  // afresh.
  void unresponsive();

 protected:
  // Asks the page for a trivial answer; `answered` runs once the page has given it.
  virtual void ask(std::function<void()> answered);

 private:
  void end_renderer();

  QString label_;
  std::function<bool()> judged_;
  QPointer<QWebEnginePage> watched_;
  PageClock clock_;
  QTimer timer_;
  qint64 sent_at_ = -1;  // -1: no probe is out
  unsigned epoch_ = 0;   // advances when a probe's answer no longer counts
};

}  // namespace tessivo::platform
