// The pieces that other threads may touch, touched from several real threads at once: a command's
// reply, the shell's queue onto the main thread and the startup record. Run under
// ThreadSanitizer too (scripts/sanitizers.sh), which sees the races these assertions cannot.
#include <QtTest>

#include <atomic>
#include <functional>
#include <latch>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/predicates.h"
#include "platform/command_call.h"
#include "platform/web/web_shell.h"
#include "startup/startup_state.h"

using namespace tessivo;
using platform::Reply;

#ifdef __SANITIZE_THREAD__
// Qt is not built with ThreadSanitizer: what its own code allocates and copies under its own locks
// is not ours to judge, and would otherwise be reported for every event posted across threads.
extern "C" const char *__tsan_default_options() {
  return "ignore_noninstrumented_modules=1";
}
#endif

namespace {

// Enough rounds for the threads to meet in every order more than once, few enough for the
// sanitizer builds.
constexpr int reply_rounds = 300;

// The application object of one test, so that a test can take it away while the shell lives on.
struct Application {
  int argc = 1;
  char name[12] = "tst_threads";
  char *argv[2] = {name, nullptr};
  std::optional<QCoreApplication> app{std::in_place, argc, argv};
};

// A load address that carries its id twice: an address read half-way through a replacement (one
// value's text with another's length, say) cannot pass for a whole one.
QString address_of(std::uint64_t id) {
  return QStringLiteral("https://localhost:47444/app/?load=%1#load-%1").arg(id);
}

std::optional<std::uint64_t> id_of_whole(const QString &address) {
  const qsizetype from = address.indexOf(u'=') + 1;
  bool ok = false;
  const std::uint64_t id = address.mid(from, address.indexOf(u'#') - from).toULongLong(&ok);
  if (!ok || address != address_of(id)) return std::nullopt;
  return id;
}

// Qt hands posted work to the main thread under a lock of its own that ThreadSanitizer cannot see
// (Qt is not built with it), so the hand-over looks like a race to it. Posting under this lock and
// passing through it again before the work is delivered shows it the order Qt already keeps.
struct HandOver : QObject {
  std::mutex lock;

  bool post(platform::Shell &shell, std::function<void()> work) {
    std::lock_guard guard(lock);
    return shell.post(std::move(work));
  }
  bool eventFilter(QObject *, QEvent *event) override {
    if (event->type() == QEvent::MetaCall) std::lock_guard guard(lock);
    return false;
  }
};

// Problems seen on other threads, looked at on the main thread once they are joined.
struct Problems {
  std::mutex lock;
  QStringList seen;
  void add(const QString &problem) {
    std::lock_guard guard(lock);
    if (seen.size() < 10) seen << problem;
  }
};

}  // namespace

class TestThreads : public QObject {
  Q_OBJECT

 private slots:
  void a_reply_is_answered_once_whoever_races_for_it_data() {
    QTest::addColumn<int>("resolvers");
    QTest::addColumn<int>("rejecters");
    QTest::addColumn<int>("droppers");
    QTest::newRow("resolvers") << 4 << 0 << 0;
    QTest::newRow("rejecters") << 0 << 4 << 0;
    QTest::newRow("resolvers against rejecters") << 2 << 2 << 0;
    QTest::newRow("an answer against dropped copies") << 1 << 0 << 3;
    QTest::newRow("dropped copies only") << 0 << 0 << 4;
  }
  void a_reply_is_answered_once_whoever_races_for_it() {
    QFETCH(int, resolvers);
    QFETCH(int, rejecters);
    QFETCH(int, droppers);
    const int threads = resolvers + rejecters + droppers;

    QStringList may_answer;
    for (int i = 0; i < resolvers; ++i) may_answer << QStringLiteral("ok %1").arg(i);
    for (int i = 0; i < rejecters; ++i) may_answer << QStringLiteral("refused by %1").arg(i);
    if (may_answer.isEmpty()) may_answer << QStringLiteral("command read_local_reference ended without an answer");

    for (int round = 0; round < reply_rounds; ++round) {
      std::atomic<int> answers{0};
      QString answer;  // written by the one answer only, on whichever thread gives it
      std::optional<Reply> reply(
          std::in_place,
          [&](bool ok, const QString &payload) {
            ++answers;
            answer = ok ? QStringLiteral("ok ") + payload : payload;
          },
          QStringLiteral("read_local_reference"));
      {
        std::latch start(threads + 1);
        std::vector<std::jthread> racing;
        for (int t = 0; t < threads; ++t) {
          racing.emplace_back([&start, mine = std::optional<Reply>(*reply), t, resolvers, rejecters]() mutable {
            start.arrive_and_wait();
            if (t < resolvers)
              mine->resolve(t);
            else if (t < resolvers + rejecters)
              mine->reject(QStringLiteral("refused by %1").arg(t - resolvers));
            mine.reset();
          });
        }
        // Only the racing threads hold the reply once they start, so the last of them to let go has it.
        reply.reset();
        start.count_down();
      }
      QCOMPARE(answers.load(), 1);
      QVERIFY2(may_answer.contains(answer), qPrintable(answer));
    }
  }

  void posted_work_runs_on_the_main_thread_in_each_posters_order() {
    Application application;
    platform::WebShell shell({}, {});
    HandOver hand_over;
    shell.installEventFilter(&hand_over);
    constexpr int posters = 3;
    constexpr int items = 300;
    QThread *const main_thread = QThread::currentThread();

    // Touched by the posted work alone: work run anywhere but the main thread is a race here.
    std::vector<std::pair<int, int>> ran;
    int off_the_main_thread = 0;
    std::atomic<int> refused{0};

    std::latch start(posters);
    std::vector<std::jthread> threads;
    for (int p = 0; p < posters; ++p)
      threads.emplace_back([&, p] {
        start.arrive_and_wait();
        for (int i = 0; i < items; ++i) {
          const bool queued = hand_over.post(shell, [&, p, i] {
            ran.emplace_back(p, i);
            if (QThread::currentThread() != main_thread) ++off_the_main_thread;
          });
          if (!queued) ++refused;
        }
      });
    // The main thread runs the work while the posters are still adding to it.
    QTRY_COMPARE_WITH_TIMEOUT(ran.size() + refused, std::size_t(posters * items), 60000);
    threads.clear();

    QCOMPARE(refused.load(), 0);
    QCOMPARE(off_the_main_thread, 0);
    std::vector<int> next(posters, 0);
    for (const auto &[poster, item] : ran) {
      QCOMPARE(item, next[poster]);
      ++next[poster];
    }
  }

  void post_refuses_once_the_loop_has_ended() {
    Application application;
    platform::WebShell shell({}, {});
    QVERIFY(shell.post([] {}));
    QTimer::singleShot(0, &*application.app, &QCoreApplication::quit);
    QCoreApplication::exec();
    // Nothing would ever run it now: the caller hears so at once, from any thread.
    bool accepted = true;
    std::jthread([&] { accepted = shell.post([] {}); }).join();
    QVERIFY(!accepted);
    QVERIFY(!shell.post([] {}));
  }

  void post_refuses_once_the_application_is_gone() {
    Application application;
    platform::WebShell shell({}, {});

    // Accepted while the loop was there, never run: the reply inside must still settle.
    std::optional<QString> settled;
    bool accepted = false;
    std::jthread([&] {
      Reply reply([&](bool, const QString &payload) { settled = payload; }, QStringLiteral("open_external_action"));
      accepted = shell.post([reply] { reply.resolve(); });
    }).join();
    QVERIFY(accepted);
    QVERIFY(!settled);
    application.app.reset();
    QCOMPARE(settled.value_or(QString()), QStringLiteral("command open_external_action ended without an answer"));

    constexpr int posters = 3;
    std::atomic<int> queued{0};
    {
      std::latch start(posters);
      std::vector<std::jthread> threads;
      for (int p = 0; p < posters; ++p)
        threads.emplace_back([&] {
          start.arrive_and_wait();
          for (int i = 0; i < 100; ++i)
            if (shell.post([] {})) ++queued;
        });
    }
    QCOMPARE(queued.load(), 0);
  }

  void the_load_address_and_ids_are_never_seen_torn() {
    startup::StartupState state;
    constexpr int writers = 2;
    constexpr int readers = 2;
    constexpr int loads_each = 3000;
    Problems problems;
    std::atomic<int> writing{writers};

    {
      std::latch start(writers + readers);
      std::vector<std::jthread> threads;
      for (int w = 0; w < writers; ++w)
        threads.emplace_back([&] {
          start.arrive_and_wait();
          // Each address names the id its load is given, or an earlier one when the other writer
          // began a load in between.
          for (int i = 0; i < loads_each; ++i) state.begin_load(QUrl(address_of(state.current_load_id() + 1)));
          --writing;
        });
      for (int r = 0; r < readers; ++r)
        threads.emplace_back([&] {
          start.arrive_and_wait();
          std::uint64_t last_id = 0;
          while (writing > 0) {
            const QString address = core::serialize(state.load_url());
            const std::uint64_t id = state.current_load_id();
            if (id < last_id) problems.add(QStringLiteral("id went back from %1 to %2").arg(last_id).arg(id));
            last_id = id;
            if (address.isEmpty()) continue;
            const auto address_id = id_of_whole(address);
            if (!address_id)
              problems.add(QStringLiteral("torn address: %1").arg(address));
            else if (*address_id > id)
              problems.add(QStringLiteral("address of load %1 seen before its id (%2)").arg(*address_id).arg(id));
          }
        });
    }

    QCOMPARE(problems.seen, QStringList());
    QCOMPARE(state.current_load_id(), std::uint64_t(writers * loads_each));
    QVERIFY(id_of_whole(core::serialize(state.load_url())));
  }
};

QTEST_APPLESS_MAIN(TestThreads)
#include "tst_threads.moc"
