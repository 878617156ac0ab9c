// Time as the client lived it: the steady clock less the spans in which the client did not run at
// all. Stopped together with its renderers and helpers (a laptop's lid closed, the process
// stopped), or with its event loop held up elsewhere, it could take none of a page's answers, so
// the waits that judge a page (held up, unresponsive, strays within a while) leave that time out:
// a page whose answer was due during the stop is not to blame for it.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include "platform/web/page_clock.h"

namespace tessivo::platform {

class RunningClock : public QObject {
  Q_OBJECT
 public:
  // The clock beats on the event loop. A beat that comes this much or more after its due time
  // tells of a span in which the loop did not run, and that lateness is left out; a beat a little
  // late (a busy loop, the timer's slack) leaves nothing out.
  static constexpr int beat_interval_ms = 2'000;
  static constexpr qint64 late_after_ms = 1'000;

  // `steady`: where the time comes from, the process's steady clock unless a test sets it.
  explicit RunningClock(PageClock steady = {}, QObject *parent = nullptr);

  // Beats from now on; before, the clock is the steady one.
  void start();
  qint64 now() const;
  // The timer's beat, which a test gives by hand.
  void beat();

 private:
  qint64 due() const { return last_beat_ + beat_interval_ms; }

  QElapsedTimer elapsed_;
  PageClock steady_;
  QTimer timer_;
  bool beating_ = false;
  qint64 last_beat_ = 0;  // on the steady clock
  qint64 left_out_ = 0;
};

}  // namespace tessivo::platform
