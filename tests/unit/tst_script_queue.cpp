// The scripts a window hands its page, against a page that runs nothing until the test answers
// for it and a clock the test sets: the queue's limits, when it folds scripts of one kind, when it
// holds its feeder back, and what counts once the renderer has died.
#include <QRegularExpression>
#include <QtTest>

#include "platform/web/script_queue.h"

using tessivo::platform::ScriptQueue;

namespace {

// A page as the queue sees it: the programs handed to it, each waiting for its answer.
struct FakePage {
  QStringList programs;
  QList<std::function<void()>> answers;  // of the programs not answered yet, oldest first
  bool takes = true;
  qint64 now = 0;

  ScriptQueue::Run run() {
    return [this](const QString &program, std::function<void()> answered) {
      if (!takes) return false;
      programs << program;
      answers << std::move(answered);
      return true;
    };
  }
  void answer_oldest() { answers.takeFirst()(); }
};

// The scripts of a program, as they were queued.
QStringList scripts_in(const QString &program) {
  if (!program.startsWith(QLatin1String("try{\n"))) return {program};
  static const QRegularExpression fenced(
      QStringLiteral("try\\{\\n(.*?)\\n\\}catch\\(e\\)\\{reportError\\(e\\);\\}\\n"));
  QStringList scripts;
  for (const QRegularExpressionMatch &match : fenced.globalMatch(program)) scripts << match.captured(1);
  return scripts;
}

// Turns of the event loop until one hands the page nothing: each turn hands over at most one
// program, and schedules the next only when there is one to hand over.
void run_turns(const FakePage &page) {
  qsizetype before = 0;
  do {
    before = page.programs.size();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  } while (page.programs.size() != before);
}

}  // namespace

class TestScriptQueue : public QObject {
  Q_OBJECT

 private slots:
  // Steps: "add N" queues N scripts (s1, s2, … counted over the row), "answer N" answers the N
  // oldest programs, "at MS" sets the clock; the loop turns after each step.
  void limits_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QList<int>>("program_sizes");  // of the programs handed over, in order
    QTest::addColumn<int>("pending");
    QTest::addColumn<bool>("held_up");
    QTest::addColumn<bool>("backed_up");
    const QList<int> four_full{1000, 1000, 1000, 1000};
    QTest::newRow("a turn's scripts go as one program") << QStringList{"add 3"} << QList<int>{3} << 3 << false << false;
    QTest::newRow("at most 1 000 scripts to a program")
        << QStringList{"add 1001"} << QList<int>{1000, 1} << 1001 << false << false;
    QTest::newRow("at most 4 programs unanswered") << QStringList{"add 4500"} << four_full << 4500 << false << false;
    QTest::newRow("an answer lets the next one go")
        << QStringList{"add 4500", "answer 1"} << (four_full + QList<int>{500}) << 3500 << false << false;
    QTest::newRow("every answer in, nothing pending")
        << QStringList{"add 1500", "answer 2"} << QList<int>{1000, 500} << 0 << false << false;
    QTest::newRow("1 999 waiting do not back the page up")
        << QStringList{"add 5999"} << four_full << 5999 << false << false;
    QTest::newRow("2 000 waiting back it up") << QStringList{"add 6000"} << four_full << 6000 << false << true;
    QTest::newRow("unanswered 4.999 s is not held up")
        << QStringList{"add 1", "at 4999"} << QList<int>{1} << 1 << false << false;
    QTest::newRow("unanswered 5 s is held up")
        << QStringList{"add 1", "at 5000"} << QList<int>{1} << 1 << true << false;
    QTest::newRow("a held-up page is not backed up: its scripts fold instead")
        << QStringList{"add 6000", "at 5000"} << four_full << 6000 << true << false;
    QTest::newRow("a page that keeps answering is busy, not held up")
        << QStringList{"add 7000", "at 4000", "answer 1", "at 8999"} << (four_full + QList<int>{1000}) << 6000 << false
        << true;
    QTest::newRow("held up 5 s after its last answer") << QStringList{"add 7000", "at 4000", "answer 1", "at 9000"}
                                                       << (four_full + QList<int>{1000}) << 6000 << true << false;
    QTest::newRow("a page with nothing unanswered is not held up")
        << QStringList{"add 1", "answer 1", "at 60000"} << QList<int>{1} << 0 << false << false;
  }
  void limits() {
    QFETCH(QStringList, steps);
    QFETCH(QList<int>, program_sizes);
    QFETCH(int, pending);
    QFETCH(bool, held_up);
    QFETCH(bool, backed_up);
    FakePage page;
    ScriptQueue queue(page.run(), [&page] { return page.now; });
    int added = 0;
    for (const QString &step : std::as_const(steps)) {
      const QString verb = step.section(u' ', 0, 0);
      const int n = step.section(u' ', 1, 1).toInt();
      if (verb == QLatin1String("add"))
        for (int i = 0; i < n; ++i) queue.add({}, QStringLiteral("s%1").arg(++added));
      else if (verb == QLatin1String("answer"))
        for (int i = 0; i < n; ++i) page.answer_oldest();
      else if (verb == QLatin1String("at"))
        page.now = n;
      run_turns(page);
    }
    QList<int> sizes;
    QStringList handed;
    for (const QString &program : std::as_const(page.programs)) {
      const QStringList scripts = scripts_in(program);
      sizes << int(scripts.size());
      handed << scripts;
    }
    QCOMPARE(sizes, program_sizes);
    // In order, none lost or doubled.
    QStringList expected;
    for (int i = 1; i <= handed.size(); ++i) expected << QStringLiteral("s%1").arg(i);
    QCOMPARE(handed, expected);
    QCOMPARE(queue.pending(), pending);
    QCOMPARE(queue.held_up(), held_up);
    QCOMPARE(queue.backed_up(), backed_up);
  }

  // A later script with a key takes the place of a waiting one with that key while the page is
  // held up or has a dialog open; otherwise every script goes, in order.
  void folding_data() {
    QTest::addColumn<QString>("page_state");
    QTest::addColumn<QStringList>("handed");  // after the page has caught up
    QTest::addColumn<int>("pending_before");  // with the page still held up
    const QStringList all{"status 1", "line", "status 2", "status 3", "other 1"};
    QTest::newRow("a page that keeps up gets every script") << "keeps up" << all << 5;
    QTest::newRow("a held-up page gets the latest of each kind")
        << "held up" << QStringList{"line", "status 3", "other 1"} << 3;
    QTest::newRow("so does one with a dialog open") << "dialog" << QStringList{"line", "status 3", "other 1"} << 3;
  }
  void folding() {
    QFETCH(QString, page_state);
    QFETCH(QStringList, handed);
    QFETCH(int, pending_before);
    FakePage page;
    ScriptQueue queue(page.run(), [&page] { return page.now; });
    // Four programs the page has not answered: what comes next waits in the queue.
    for (int i = 0; i < ScriptQueue::max_programs_in_flight; ++i) {
      queue.add({}, QStringLiteral("before"));
      run_turns(page);
    }
    if (page_state == QLatin1String("held up")) page.now = ScriptQueue::held_up_after_ms;
    if (page_state == QLatin1String("dialog")) queue.set_dialog_open(true);
    queue.add(QStringLiteral("status"), QStringLiteral("status 1"));
    queue.add({}, QStringLiteral("line"));
    queue.add(QStringLiteral("status"), QStringLiteral("status 2"));
    queue.add(QStringLiteral("status"), QStringLiteral("status 3"));
    queue.add(QStringLiteral("other"), QStringLiteral("other 1"));
    run_turns(page);
    QCOMPARE(queue.pending(), ScriptQueue::max_programs_in_flight + pending_before);
    QCOMPARE(page.programs.size(), ScriptQueue::max_programs_in_flight);

    queue.set_dialog_open(false);
    while (!page.answers.isEmpty()) {
      page.answer_oldest();
      run_turns(page);
    }
    QCOMPARE(scripts_in(page.programs.sliced(ScriptQueue::max_programs_in_flight).join(QString())), handed);
    QCOMPARE(queue.pending(), 0);
  }

  // The page has run everything once its last answer is in, and only then.
  void settled_after_the_last_answer() {
    FakePage page;
    ScriptQueue queue(page.run(), [&page] { return page.now; });
    QSignalSpy settled(&queue, &ScriptQueue::settled);
    queue.add({}, QStringLiteral("a"));
    run_turns(page);
    queue.add({}, QStringLiteral("b"));
    run_turns(page);
    page.answer_oldest();
    QCOMPARE(settled.count(), 0);
    page.answer_oldest();
    QCOMPARE(settled.count(), 1);
  }

  // A renderer that died took what it was given along: nothing of it is pending, and its answers,
  // should any still come, count for nothing against what the next page is given.
  void answers_from_before_a_renderer_death_do_not_count() {
    FakePage page;
    ScriptQueue queue(page.run(), [&page] { return page.now; });
    QSignalSpy settled(&queue, &ScriptQueue::settled);
    for (int i = 0; i < ScriptQueue::max_programs_in_flight + 1; ++i) {
      queue.add({}, QStringLiteral("dead %1").arg(i));
      run_turns(page);
    }
    QCOMPARE(queue.pending(), ScriptQueue::max_programs_in_flight + 1);
    queue.forget();
    QCOMPARE(queue.pending(), 0);
    QVERIFY(!queue.held_up());
    const QList<std::function<void()>> dead_answers = std::exchange(page.answers, {});

    for (int i = 0; i < ScriptQueue::max_programs_in_flight; ++i) {
      queue.add({}, QStringLiteral("new %1").arg(i));
      run_turns(page);
    }
    for (const auto &answer : dead_answers) answer();
    // Nor do they make room: the new page still has its own programs to answer.
    queue.add({}, QStringLiteral("waits"));
    run_turns(page);
    QCOMPARE(page.answers.size(), ScriptQueue::max_programs_in_flight);
    QCOMPARE(queue.pending(), ScriptQueue::max_programs_in_flight + 1);
    QCOMPARE(settled.count(), 0);
    while (!page.answers.isEmpty()) {
      page.answer_oldest();
      run_turns(page);
    }
    QCOMPARE(page.programs.last(), QStringLiteral("waits"));
    QCOMPARE(queue.pending(), 0);
    QCOMPARE(settled.count(), 1);
  }

  // A page that takes nothing any more (its window is closing) owes nothing for what it refused.
  void a_program_the_page_refuses_is_not_pending() {
    FakePage page;
    page.takes = false;
    ScriptQueue queue(page.run(), [&page] { return page.now; });
    queue.add({}, QStringLiteral("a"));
    queue.add({}, QStringLiteral("b"));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QCOMPARE(queue.pending(), 0);
  }
};

QTEST_GUILESS_MAIN(TestScriptQueue)
#include "tst_script_queue.moc"
