#include "platform/web/script_queue.h"

#include <QPointer>
#include <algorithm>

namespace tessivo::platform {

ScriptQueue::ScriptQueue(Run run, PageClock clock, QObject *parent)
    : QObject(parent), run_(std::move(run)), clock_(std::move(clock)) {}

void ScriptQueue::add(const QString &key, const QString &script) {
  if (!key.isEmpty() && held_up()) {
    const auto older =
        std::find_if(waiting_.begin(), waiting_.end(), [&key](const Waiting &waiting) { return waiting.key == key; });
    if (older != waiting_.end()) {
      waiting_.erase(older);
      --pending_;
    }
  }
  ++pending_;
  waiting_.append({key, script});
  schedule();
}

bool ScriptQueue::held_up() const {
  if (dialog_open_) return true;
  if (in_flight_since_.isEmpty()) return false;
  // Waiting since the oldest program was handed over, or since the page last answered one, when
  // that came later: a page that keeps answering is busy, not held up.
  const qint64 waiting_since = std::max(in_flight_since_.front(), last_answer_at_);
  return clock_() - waiting_since >= held_up_after_ms;
}

bool ScriptQueue::backed_up() const {
  return waiting_.size() >= max_waiting && !held_up();
}

void ScriptQueue::set_dialog_open(bool open) {
  dialog_open_ = open;
  // Whatever waited for the dialog goes to the page as soon as it runs scripts again.
  if (!open) schedule();
}

void ScriptQueue::forget() {
  waiting_.clear();
  pending_ = 0;
  in_flight_since_.clear();
  ++epoch_;
}

void ScriptQueue::schedule() {
  if (run_scheduled_ || waiting_.isEmpty() || in_flight_since_.size() >= max_programs_in_flight) return;
  run_scheduled_ = true;
  QMetaObject::invokeMethod(this, &ScriptQueue::run_waiting, Qt::QueuedConnection);
}

void ScriptQueue::run_waiting() {
  run_scheduled_ = false;
  if (in_flight_since_.size() >= max_programs_in_flight) return;
  const QList<Waiting> scripts = waiting_.first(std::min(waiting_.size(), max_scripts_per_program));
  waiting_.remove(0, scripts.size());
  const int count = int(scripts.size());
  if (count == 0) return;
  // A flood of callbacks (a helper printing thousands of lines) costs one message to the page
  // and one script run per turn of the loop instead of per line: the page keeps up where it
  // would otherwise fall behind. Each script is fenced so that one that throws neither stops the
  // others nor goes unreported: the page reports the throw as it reports a lone script's.
  QString program;
  if (count == 1) {
    program = scripts.front().script;
  } else {
    for (const Waiting &waiting : scripts)
      program += QStringLiteral("try{\n") + waiting.script + QStringLiteral("\n}catch(e){reportError(e);}\n");
  }
  QPointer<ScriptQueue> self(this);
  const bool taken = run_(program, [self, count, epoch = epoch_] {
    if (self && self->epoch_ == epoch) self->answered(count);
  });
  if (!taken) {
    pending_ -= count;
    return;
  }
  in_flight_since_.append(clock_());
  schedule();
}

void ScriptQueue::answered(int count) {
  pending_ -= count;
  if (!in_flight_since_.isEmpty()) in_flight_since_.removeFirst();
  last_answer_at_ = clock_();
  schedule();
  if (pending_ == 0) emit settled();
}

}  // namespace tessivo::platform
