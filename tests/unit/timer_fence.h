// A look at a page taken when a timer started now fires. Qt fires timers of one interval in the
// order they were started, so a fence of a watchdog's interval sees the turn of every watchdog
// begun before it, and of none begun after it, however slow the machine.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <optional>

#include "fake_shell.h"

namespace tessivo::test {

class TimerFence {
 public:
  TimerFence(std::chrono::milliseconds interval, const FakeWindow &page) {
    QTimer::singleShot(interval, &context_, [this, &page] { seen_ = page.scripts; });
  }

  // The scripts the page had been sent when the timer fired; waits for it.
  QStringList seen() {
    if (!QTest::qWaitFor([this] { return seen_.has_value(); })) return {QStringLiteral("(the fence never fired)")};
    return *seen_;
  }

 private:
  QObject context_;
  std::optional<QStringList> seen_;
};

}  // namespace tessivo::test
