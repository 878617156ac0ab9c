// What watches a window's page, on a clock the test sets: the clock that leaves out the time the
// client did not run, the probe that ends a page that runs no more (not one that is only busy,
// hidden, or has moved on, nor one whose answer was due while the whole client was stopped), the
// queue that tells a held-up page on that clock, and the guard that sends stray documents back,
// but not without end.
#include <QtTest>

#include "platform/web/hang_probe.h"
#include "platform/web/running_clock.h"
#include "platform/web/script_queue.h"
#include "platform/web/stray_document_guard.h"

using tessivo::platform::HangProbe;
using tessivo::platform::RunningClock;
using tessivo::platform::ScriptQueue;
using tessivo::platform::StrayDocumentGuard;

namespace {

// A probe whose questions the test answers.
class AnsweredProbe : public HangProbe {
 public:
  AnsweredProbe(std::function<bool()> judged, tessivo::platform::PageClock clock)
      : HangProbe(QStringLiteral("main"), std::move(judged), std::move(clock)) {}
  QList<std::function<void()>> questions;  // unanswered, oldest first

 protected:
  void ask(std::function<void()> answered) override { questions << std::move(answered); }
};

}  // namespace

class TestPageWatch : public QObject {
  Q_OBJECT

 private slots:
  // Steps: "at MS" sets the steady clock, "beat" is the clock's beat; after each step the
  // running clock reads the next of `readings`.
  void the_clock_leaves_out_only_what_the_client_did_not_run_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<qint64>>("readings");
    QTest::newRow("beats in time") << QStringList{"at 2000", "beat", "at 4000", "beat", "at 5500"}
                                   << QList<qint64>{2000, 2000, 4000, 4000, 5500};
    // Until an overdue beat comes, the clock stands at its due time.
    QTest::newRow("a beat less than a second late")
        << QStringList{"at 2999", "beat", "at 4000"} << QList<qint64>{2000, 2999, 4000};
    QTest::newRow("stopped a minute") << QStringList{"at 2000", "beat", "at 62000", "beat", "at 63000"}
                                      << QList<qint64>{2000, 2000, 4000, 4000, 5000};
    QTest::newRow("two stops add up") << QStringList{"at 30000", "beat", "at 31000", "at 40000", "beat", "at 41000"}
                                      << QList<qint64>{2000, 2000, 3000, 4000, 4000, 5000};
  }
  void the_clock_leaves_out_only_what_the_client_did_not_run() {
    QFETCH(QStringList, steps);
    QFETCH(QList<qint64>, readings);
    qint64 steady = 0;
    RunningClock clock([&steady] { return steady; });
    clock.start();
    QList<qint64> read;
    for (const QString &step : std::as_const(steps)) {
      if (step == QLatin1String("beat"))
        clock.beat();
      else
        steady = step.mid(3).toLongLong();
      read << clock.now();
    }
    QCOMPARE(read, readings);
  }

  // A laptop's lid closes with a program and a probe out: neither the queue nor the probe holds
  // the minute against the page, while the time the client runs on after it counts as before.
  void a_stop_of_the_whole_client_is_not_held_against_the_page() {
    qint64 steady = 0;
    RunningClock clock([&steady] { return steady; });
    clock.start();
    ScriptQueue scripts([](const QString &, std::function<void()>) { return true; }, [&clock] { return clock.now(); });
    AnsweredProbe probe([] { return true; }, [&clock] { return clock.now(); });
    QSignalSpy unresponsive(&probe, &HangProbe::unresponsive);
    scripts.add({}, QStringLiteral("handed over before the stop"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    probe.check();
    steady = 2000;
    clock.beat();

    // The lid opens a minute later: the page's answers were due meanwhile. The clock counts 2 s
    // of running since the last beat before the stop, up to when the next one was due.
    steady = 62000;
    QVERIFY(!scripts.held_up());
    clock.beat();
    probe.check();
    QCOMPARE(unresponsive.count(), 0);
    steady = 62999;
    QVERIFY(!scripts.held_up());
    steady = 63000;
    QVERIFY(scripts.held_up());

    // Nor has the probe, out since before the stop, gone unanswered for 30 s of running until then.
    for (steady = 64000; steady <= 86000; steady += RunningClock::beat_interval_ms) clock.beat();
    steady = 87999;
    probe.check();
    QCOMPARE(unresponsive.count(), 0);
    steady = 88000;
    probe.check();
    QCOMPARE(unresponsive.count(), 1);
  }

  // Steps: "at MS" sets the clock, "probe" is a probe interval's look, "answer" answers the
  // oldest question, "hidden" and "shown" take the window off screen and back, "moved" is a step
  // of a navigation.
  void the_probe_ends_only_a_page_that_runs_no_more_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<int>("ended");
    QTest::newRow("a page that answers") << QStringList{"probe",  "answer",   "at 30000", "probe",
                                                        "answer", "at 60000", "probe"}
                                         << 0;
    QTest::newRow("silent 29.999 s") << QStringList{"probe", "at 29999", "probe"} << 0;
    QTest::newRow("silent 30 s") << QStringList{"probe", "at 30000", "probe"} << 1;
    QTest::newRow("a late answer, in time")
        << QStringList{"probe", "at 29000", "answer", "at 30000", "probe", "at 59999", "probe"} << 0;
    QTest::newRow("once ended, judged afresh")
        << QStringList{"probe", "at 30000", "probe", "probe", "at 59999", "probe", "at 60000", "probe"} << 2;
    QTest::newRow("off screen meanwhile") << QStringList{"probe", "hidden", "at 30000", "probe", "shown", "probe"} << 0;
    QTest::newRow("a navigation meanwhile")
        << QStringList{"probe", "at 20000", "moved", "probe", "at 30000", "probe"} << 0;
    QTest::newRow("silent 30 s after the navigation")
        << QStringList{"probe", "at 20000", "moved", "probe", "at 50000", "probe"} << 1;
    // The document the first question went to has gone; its answer says nothing of the next.
    QTest::newRow("an answer from before the navigation")
        << QStringList{"probe", "moved", "at 1000", "probe", "answer", "at 31000", "probe"} << 1;
  }
  void the_probe_ends_only_a_page_that_runs_no_more() {
    QFETCH(QStringList, steps);
    QFETCH(int, ended);
    qint64 now = 0;
    bool on_screen = true;
    AnsweredProbe probe([&on_screen] { return on_screen; }, [&now] { return now; });
    QSignalSpy unresponsive(&probe, &HangProbe::unresponsive);
    for (const QString &step : std::as_const(steps)) {
      if (step.startsWith(QLatin1String("at ")))
        now = step.mid(3).toLongLong();
      else if (step == QLatin1String("probe"))
        probe.check();
      else if (step == QLatin1String("answer"))
        probe.questions.takeFirst()();
      else if (step == QLatin1String("moved"))
        probe.forget();
      else
        on_screen = step == QLatin1String("shown");
    }
    QCOMPARE(unresponsive.count(), ended);
  }

  // Each row shows documents at times (ms), and lists what became of each and where it was sent.
  void the_guard_sends_strays_back_but_not_without_end_data() {
    QTest::addColumn<QList<std::pair<int, QString>>>("shown");
    QTest::addColumn<QStringList>("verdicts");
    using Shown = QList<std::pair<int, QString>>;
    const QString ok = QStringLiteral("https://svc.example/app/");
    const QString ok2 = QStringLiteral("https://svc.example/app/#/leads");
    const QString stray = QStringLiteral("about:blank");
    QTest::newRow("documents that may stay") << Shown{{0, ok}, {1, ok2}} << QStringList{"stays", "stays"};
    QTest::newRow("a stray, back to the latest that may stay")
        << Shown{{0, ok}, {1, ok2}, {2, stray}} << QStringList{"stays", "stays", "back to " + ok2};
    QTest::newRow("a stray before any that may stay, back to the content")
        << Shown{{0, stray}} << QStringList{"back to https://svc.example/content"};
    QTest::newRow("the fourth stray within 10 s is left")
        << Shown{{0, stray}, {1, ok}, {2, stray}, {3, stray}, {10000, stray}}
        << QStringList{"back to https://svc.example/content", "stays", "back to " + ok, "back to " + ok, "repeated"};
    QTest::newRow("strays older than 10 s no longer count")
        << Shown{{0, stray}, {1, ok}, {2, stray}, {3, stray}, {10001, stray}}
        << QStringList{"back to https://svc.example/content", "stays", "back to " + ok, "back to " + ok,
                       "back to " + ok};
    QTest::newRow("one left is not counted")
        << Shown{{0, stray}, {1, stray}, {2, stray}, {3, stray}, {10001, stray}}
        << QStringList{"back to https://svc.example/content", "back to https://svc.example/content",
                       "back to https://svc.example/content", "repeated", "back to https://svc.example/content"};
  }
  void the_guard_sends_strays_back_but_not_without_end() {
    using Shown = QList<std::pair<int, QString>>;
    QFETCH(Shown, shown);
    QFETCH(QStringList, verdicts);
    qint64 now = 0;
    StrayDocumentGuard guard([](const QUrl &address) { return address.host() == QLatin1String("svc.example"); },
                             QUrl(QStringLiteral("https://svc.example/content")), [&now] { return now; });
    QStringList seen;
    for (const auto &[at, address] : std::as_const(shown)) {
      now = at;
      switch (guard.judge(QUrl(address))) {
        case StrayDocumentGuard::Verdict::stays:
          seen << QStringLiteral("stays");
          break;
        case StrayDocumentGuard::Verdict::send_back:
          seen << QStringLiteral("back to ") + guard.way_back().toString();
          break;
        case StrayDocumentGuard::Verdict::repeated:
          seen << QStringLiteral("repeated");
          break;
      }
    }
    QCOMPARE(seen, verdicts);
  }
};

QTEST_GUILESS_MAIN(TestPageWatch)
#include "tst_page_watch.moc"
