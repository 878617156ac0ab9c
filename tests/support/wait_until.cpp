// Spins the Qt event loop until a condition holds or time runs out.
#include "wait_until.h"

#include <algorithm>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace tessivo::test {

bool wait_until(const std::function<bool()> &condition, std::chrono::milliseconds timeout) {
  QDeadlineTimer deadline(timeout);
  while (!condition()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    QTimer::singleShot(std::clamp<qint64>(deadline.remainingTime(), 0, 20), &loop, &QEventLoop::quit);
    loop.exec();
  }
  return true;
}

}  // namespace tessivo::test
