// The child-process facility with real children: lines, termination, back-pressure, terminate.
#include <QtTest>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

#include "helper_plan.h"
#include "platform/process/child_process.h"
#include "platform/process/line_assembler.h"

using namespace tessivo;
using platform::ChildProcess;
using namespace test;

namespace {

struct Run {
  QStringList out;
  QStringList err;
  QStringList errors;
  bool terminated = false;
  qsizetype out_at_termination = -1;
  std::optional<int> exit_code;
  QPointer<ChildProcess> child;
  std::function<bool()> busy;
};

// The child waits in a write to its standard output, and the pipe holds all it can: nothing has
// taken its output out.
bool blocked_on_full_pipe(qint64 pid) {
  QFile wchan(QStringLiteral("/proc/%1/wchan").arg(pid));
  if (!wchan.open(QIODevice::ReadOnly) || !wchan.readAll().contains("pipe_write")) return false;
  // Another reading end of the same pipe, only to ask how full it is.
  const int pipe = ::open(qPrintable(QStringLiteral("/proc/%1/fd/1").arg(pid)), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (pipe < 0) return false;
  int queued = 0;
  const bool full = ::ioctl(pipe, FIONREAD, &queued) == 0 && queued >= ::fcntl(pipe, F_GETPIPE_SZ);
  ::close(pipe);
  return full;
}

bool process_alive(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return false;
  return !stat.readAll().contains(") Z ");  // a zombie has ended
}

// The child has ended and the facility has taken in its exit (it reaps the child as it does).
bool reaped(qint64 pid) {
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

class TestChildProcess : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString plan_path_;

  // Starts the stand-in helper in worker mode with the given steps.
  std::unique_ptr<Run> start(const QJsonArray &steps, std::function<bool()> busy = {}) {
    auto run = std::make_unique<Run>();
    if (!write_plan(plan_path_, {{"worker", steps}})) return nullptr;
    Run *r = run.get();
    auto child = ChildProcess::start(
        {QStringLiteral(TESSIVO_HELPER_STANDIN),
         {QStringLiteral("--worker")},
         {{QStringLiteral("XHS_STANDIN_HELPER_PLAN"), plan_path_}}},
        {.line = [r](ChildProcess::Stream stream,
                     const QString &line) { (stream == ChildProcess::Stream::Out ? r->out : r->err) << line; },
         .error = [r](const QString &error) { r->errors << error; },
         .terminated =
             [r](std::optional<int> code) {
               r->terminated = true;
               r->out_at_termination = r->out.size();
               r->exit_code = code;
             },
         .busy = [r] { return r->busy && r->busy(); }});
    if (!child) return nullptr;
    run->child = *child;
    run->busy = std::move(busy);
    return run;
  }

 private slots:
  void initTestCase() { plan_path_ = dir_.filePath(QStringLiteral("plan.json")); }

  void line_splitting_data() {
    QTest::addColumn<QByteArrayList>("chunks");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("crlf and bare cr") << QByteArrayList{"a\r\nb\rc\n"} << QStringList{"a", "b\rc"};
    QTest::newRow("unfinished last line") << QByteArrayList{"a\nla\r"} << QStringList{"a", "la\r"};
    QTest::newRow("empty lines") << QByteArrayList{"\n\r\n"} << QStringList{"", ""};
    QTest::newRow("split across reads") << QByteArrayList{"ab", "c\nd", "", "e\n"} << QStringList{"abc", "de"};
    QTest::newRow("character split across reads") << QByteArrayList{"\xe4\xb8", "\xad\n"} << QStringList{"中"};
    QTest::newRow("invalid UTF-8") << QByteArrayList{"\xff\n"} << QStringList{QString(QChar(0xFFFD))};
    QTest::newRow("overlong lines are cut") << QByteArrayList{"abcdefgh", "ij\nxy\n"} << QStringList{"abcd", "xy"};
    QTest::newRow("nothing") << QByteArrayList{} << QStringList{};
  }
  void line_splitting() {
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, lines);
    platform::LineAssembler assembler(4);
    QStringList got;
    for (const QByteArray &chunk : chunks) assembler.feed(chunk, [&](const QString &line) { got << line; });
    if (const auto last = assembler.finish()) got << *last;
    QCOMPARE(got, lines);
  }

  void lines_then_termination() {
    auto run = start({out("plain"), raw("crlf\r\nbare\rcr\n\xff\xfe bad\n"), err("on stderr"), raw("last line", false),
                      exit_with(3)});
    QVERIFY(run);
    QTRY_VERIFY(run->terminated);
    QCOMPARE(run->out,
             (QStringList{"plain", "crlf", "bare\rcr", QString(QChar(0xFFFD)) + QChar(0xFFFD) + " bad", "last line"}));
    QCOMPARE(run->err, QStringList{"on stderr"});
    QCOMPARE(run->exit_code, 3);
    QVERIFY(run->errors.isEmpty());
  }

  void a_killed_child_has_no_exit_code() {
    auto run = start({out("before"), QJsonObject{{"signal", "KILL"}}});
    QVERIFY(run);
    QTRY_VERIFY(run->terminated);
    QCOMPARE(run->out, QStringList{"before"});
    QCOMPARE(run->exit_code, std::nullopt);
  }

  void an_overlong_line_is_cut_and_memory_stays_bounded() {
    auto run =
        start({QJsonObject{{"big_line", QJsonObject{{"stream", "out"}, {"bytes", 64 << 20}, {"newline", false}}}},
               exit_with(0)});
    QVERIFY(run);
    QTRY_VERIFY_WITH_TIMEOUT(run->terminated, 30000);
    QCOMPARE(run->out.size(), 1);
    QCOMPARE(run->out.first().size(), ChildProcess::max_line_bytes);
  }

  void a_busy_consumer_holds_the_child_back() {
    // The consumer takes a line only every so often; reading waits while it has 50 waiting.
    qsizetype taken = 0;
    qsizetype most_waiting = 0;
    std::unique_ptr<Run> run;
    run = start({QJsonObject{{"flood", QJsonObject{{"stream", "out"}, {"line", "status"}, {"count", 20000}}}}},
                [&] { return run && run->out.size() - taken >= 50; });
    QVERIFY(run);
    QTimer consumer;
    connect(&consumer, &QTimer::timeout, [&] {
      most_waiting = std::max(most_waiting, run->out.size() - taken);
      taken = std::min(run->out.size(), taken + 500);
    });
    consumer.start(1);
    QTRY_VERIFY_WITH_TIMEOUT(run->terminated, 60000);
    QCOMPARE(run->out.size(), 20000);
    // At most one read's worth of lines beyond the limit ever waits.
    QVERIFY2(most_waiting < 50 + 64 * 1024 / 7 + 1, qPrintable(QString::number(most_waiting)));
  }

  // A consumer that takes nothing: a helper that floods its output waits on its full pipe, and the
  // client holds none of it. Each look gives a reader that takes in whatever is there its turn at
  // the full pipe first: such a reader would hold the flood in the client's memory instead.
  void a_flood_that_nobody_takes_waits_in_the_pipe() {
    bool taking = false;
    auto run = start({QJsonObject{{"flood", QJsonObject{{"stream", "out"}, {"line", "status"}, {"count", 10'000'000}}}},
                      exit_with(0)},
                     [&] { return !taking; });
    QVERIFY(run);
    // However the test ends, the child goes, and its lines with it, before `run` does.
    const auto ended = qScopeGuard([&] {
      taking = true;
      if (run->child) run->child->terminate();
      if (!QTest::qWaitFor([&] { return run->terminated; }, 20000)) qWarning("the flooding child did not end");
    });
    const qint64 pid = run->child->pid();
    const auto held_back = [&] {
      if (!blocked_on_full_pipe(pid)) return false;
      QCoreApplication::processEvents();
      return blocked_on_full_pipe(pid) && run->child && run->child->held_bytes() == 0;
    };
    QTRY_VERIFY_WITH_TIMEOUT(held_back(), 20000);
    QVERIFY(run->out.isEmpty());
    QVERIFY(!run->terminated);
    // Its termination comes after what it wrote, once that is taken.
    run->child->terminate();
    taking = true;
    QTRY_VERIFY(run->terminated);
    QCOMPARE(run->exit_code, std::nullopt);
  }

  // Output that came while the consumer was behind is read once it catches up, with nothing more
  // from the child to set reading off again: a child that has gone quiet, and one that has ended,
  // whose exit waits behind its last lines.
  void held_back_output_is_read_when_the_consumer_catches_up_data() {
    QTest::addColumn<bool>("exits");
    QTest::newRow("quiet child") << false;
    QTest::newRow("ended child") << true;
  }
  void held_back_output_is_read_when_the_consumer_catches_up() {
    QFETCH(bool, exits);
    bool behind = true;
    bool asked = false;
    // One write, so both lines are there by the time the consumer is first asked.
    auto run = start({raw("progress\nsuccess\n"), exits ? exit_with(0) : QJsonObject{{"hang", true}}}, [&] {
      asked = true;
      return behind;
    });
    QVERIFY(run);
    const qint64 pid = run->child->pid();
    QTRY_VERIFY(asked);
    if (exits) {
      QTRY_VERIFY(reaped(pid));
      QVERIFY(!run->terminated);
    }
    QVERIFY(run->out.isEmpty());
    behind = false;
    QTRY_COMPARE(run->out, (QStringList{"progress", "success"}));
    if (!exits) run->child->terminate();
    QTRY_VERIFY(run->terminated);
    QCOMPARE(run->out_at_termination, 2);
    QCOMPARE(run->exit_code, exits ? std::optional<int>(0) : std::nullopt);
  }

  void terminate_ends_the_child_and_what_it_started() {
    auto run =
        start({QJsonObject{{"spawn", QJsonObject{{"sleep_ms", 60000}}}}, out("spawned"), QJsonObject{{"hang", true}}});
    QVERIFY(run);
    QTRY_COMPARE(run->out, QStringList{"spawned"});
    const qint64 pid = run->child->pid();
    QVERIFY(process_alive(pid));
    ChildProcess::terminate_all();
    QTRY_VERIFY(run->terminated);
    QCOMPARE(run->exit_code, std::nullopt);
    // The whole process group is gone; a grandchild left as a zombie has ended too.
    QTRY_VERIFY(::kill(-static_cast<pid_t>(pid), 0) != 0 || errno == ESRCH);
  }

  void a_program_that_cannot_start() {
    auto child = ChildProcess::start({dir_.filePath(QStringLiteral("missing")), {}, {}}, {});
    QVERIFY(!child);
    QVERIFY(!child.error().isEmpty());
  }
};

QTEST_GUILESS_MAIN(TestChildProcess)
#include "tst_child_process.moc"
