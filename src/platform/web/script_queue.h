// The scripts a window hands its page: in order, those of one turn of the event loop as one
// program, never more at a time than the page keeps up with, and folded by kind while the page
// cannot take any.
#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "platform/web/page_clock.h"

namespace tessivo::platform {

class ScriptQueue : public QObject {
  Q_OBJECT
 public:
  // Hands a program to the page. `answered` runs once the page has run it: later, never from
  // within the call. False: the page takes nothing any more (its window is closing), and the
  // program's scripts are dropped.
  using Run = std::function<bool(const QString &program, std::function<void()> answered)>;

  // A page that cannot take scripts now (a dialog open, a long script) does not answer them: past
  // this many programs unanswered, scripts wait here instead of piling up in the engine.
  static constexpr int max_programs_in_flight = 4;
  // Small enough that a page runs one program far within the time below, also on a loaded machine.
  static constexpr qsizetype max_scripts_per_program = 1000;
  // A page that has not run a program handed to it this long ago is held up (a long script), as
  // is one with a dialog open: scripts with a key are then folded. A page that is only slower than
  // a flood is not held up: it gets every script, in order, and past this many waiting the queue
  // says it is backed up, so that its feeder pauses.
  static constexpr qint64 held_up_after_ms = 5000;
  static constexpr qsizetype max_waiting = 2000;

  ScriptQueue(Run run, PageClock clock, QObject *parent = nullptr);

  // Queues a script for the next turn of the loop. With a key, while the page is held up, it takes
  // the place of a waiting script of the same key.
  void add(const QString &key, const QString &script);
  // Scripts queued that the page has not run yet, waiting ones included.
  int pending() const { return pending_; }
  bool held_up() const;
  bool backed_up() const;
  // A script dialog of the page opened or closed: meanwhile the page runs no script.
  void set_dialog_open(bool open);
  bool dialog_open() const { return dialog_open_; }
  // The page's renderer is gone, and with it what the page was given: nothing waits any more (a
  // helper's output held back for the page would otherwise wait for ever), and answers that
  // still come for it count for nothing.
  void forget();

 signals:
  // The page has run every script queued.
  void settled();

 private:
  struct Waiting {
    QString key;  // a later script with the same key takes this one's place
    QString script;
  };

  void schedule();
  void run_waiting();
  void answered(int count);

  Run run_;
  PageClock clock_;
  // Not yet handed to the page; the next turn of the loop hands them over together, once the page
  // has fewer than the limit outstanding.
  QList<Waiting> waiting_;
  QList<qint64> in_flight_since_;  // one per program handed over and unanswered, oldest first
  qint64 last_answer_at_ = 0;
  int pending_ = 0;
  unsigned epoch_ = 0;  // advances when what the page was given is forgotten
  bool dialog_open_ = false;
  bool run_scheduled_ = false;
};

}  // namespace tessivo::platform
