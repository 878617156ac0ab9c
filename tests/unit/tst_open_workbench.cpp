// open_workbench's checks that come before any network (caller, acceptance scenarios, busy guard),
// the check begun at process start that its first call takes, and what follows a passed readiness
// check when the window cannot be made.
#include <QtTest>

#include "app/tray_handler.h"
#include "command_app.h"
#include "core/predicates.h"
#include "ready_service.h"
#include "startup/workbench_window.h"
#include "timer_fence.h"

using namespace tessivo;
using platform::Caller;
using platform::CommandCall;
using platform::Reply;

namespace {

const Caller startup_page{QStringLiteral("startup"), QUrl(QStringLiteral("tessivo://localhost/index.html"))};

struct Harness : test::CommandApp {
  QString open(const Caller &caller = startup_page) { return run(QStringLiteral("open_workbench"), "{}", caller); }
};

}  // namespace

class TestOpenWorkbench : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { qunsetenv("XHS_DESKTOP_SMOKE_SCENARIO"); }

  void only_the_startup_page_may_open_the_workbench_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("address");
    QTest::newRow("workbench window") << "main"
                                      << "tessivo://localhost/index.html";
    QTest::newRow("startup window elsewhere") << "startup"
                                              << "tessivo://localhost/blank-test.html";
    QTest::newRow("address unreadable") << "startup"
                                        << "";
  }
  void only_the_startup_page_may_open_the_workbench() {
    QFETCH(QString, label);
    QFETCH(QString, address);
    qputenv("XHS_DESKTOP_SMOKE_SCENARIO", "load-timeout");  // the caller check still comes first
    Harness h;
    h.startup.state->hide_to_tray();
    const Caller caller{label, address.isEmpty() ? std::nullopt : std::optional(QUrl(address))};
    QCOMPARE(h.open(caller), QStringLiteral("请从客户端本地启动页重试。"));
    QVERIFY(h.shell.windows.empty());
    QVERIFY(h.startup.state->hidden_to_tray());
  }

  void acceptance_scenarios_never_reach_the_service_data() {
    QTest::addColumn<QByteArray>("scenario");
    QTest::newRow("bootstrap") << QByteArray("bootstrap");
    QTest::newRow("offline") << QByteArray("offline");
    QTest::newRow("retry") << QByteArray("retry");
  }
  void acceptance_scenarios_never_reach_the_service() {
    QFETCH(QByteArray, scenario);
    qputenv("XHS_DESKTOP_SMOKE_SCENARIO", scenario);
    Harness h;
    startup::begin_early_check(h.startup);
    QVERIFY(!h.startup.early_check);
    h.startup.state->hide_to_tray();
    QCOMPARE(h.open(), QStringLiteral("暂时无法连接服务，请检查网络后重试。"));
    QVERIFY(h.startup.state->hidden_to_tray());  // no flag is touched
    QCOMPARE(h.startup.state->current_load_id(), 0u);
  }

  // The check the client begins at process start: the first call that needs a check takes it while
  // it runs or while its answer is fresh; a stale one, and every later call, asks the service again.
  void the_first_call_takes_the_check_begun_at_start_data() {
    QTest::addColumn<QString>("taken");
    QTest::addColumn<bool>("failed");
    QTest::addColumn<int>("checks");  // ready documents the service sent by the first call's outcome
    QTest::newRow("while it runs") << "running" << false << 1;
    QTest::newRow("fresh") << "fresh" << false << 1;
    QTest::newRow("stale") << "stale" << false << 2;
    // A failure is an answer too: a fresh one is the first call's, a stale one is checked again.
    QTest::newRow("failed, fresh") << "fresh" << true << 0;
    QTest::newRow("failed, stale") << "stale" << true << 1;
  }
  void the_first_call_takes_the_check_begun_at_start() {
    if (build::service_host != "localhost") QSKIP("this build's service is not on this machine");
#ifdef __SANITIZE_THREAD__
    QSKIP("the readiness check's threads are Qt's own");
#endif
    QFETCH(QString, taken);
    QFETCH(bool, failed);
    QFETCH(int, checks);
    test::ReadyService service;
    // The service is not there yet when the check begun at start is to fail.
    if (!failed) {
      const QString failure = service.start();
      QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
    Harness h;
    (void)h.shell.create_window({.label = QStringLiteral("startup"), .content = *startup_page.url});

    startup::begin_early_check(h.startup);
    const auto early = h.startup.early_check;
    QVERIFY(early);
    if (taken != QLatin1String("running")) {
      QTRY_VERIFY_WITH_TIMEOUT(early->finished, 15000);
      QCOMPARE(!early->outcome, failed);
      if (failed) {
        const QString failure = service.start();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
      }
      if (taken == QLatin1String("stale"))
        early->finished_at -= startup::early_check_fresh_for + std::chrono::seconds(1);
    }
    const auto open = [&] {
      auto outcome = std::make_shared<QString>(QStringLiteral("pending"));
      startup::open_workbench(
          h.startup, CommandCall{QStringLiteral("open_workbench"), "{}", startup_page},
          Reply([outcome](bool ok, const QString &payload) { *outcome = ok ? QStringLiteral("ok") : payload; }));
      return outcome;
    };
    const auto first = open();
    const bool refused = failed && taken == QLatin1String("fresh");
    QTRY_COMPARE_WITH_TIMEOUT(*first, refused ? early->outcome.error() : QStringLiteral("ok"), 15000);
    QCOMPARE(service.answered(), checks);
    QCOMPARE(h.shell.window(QStringLiteral("main")) != nullptr, !refused);

    h.shell.windows.erase(QStringLiteral("main"));  // the old workbench has gone
    const auto retry = open();
    QTRY_COMPARE_WITH_TIMEOUT(*retry, QStringLiteral("ok"), 15000);
    QCOMPARE(service.answered(), checks + 1);
  }

  void load_timeout_opens_the_isolated_test_window() {
    qputenv("XHS_DESKTOP_SMOKE_SCENARIO", "load-timeout");
    Harness h;
    QCOMPARE(h.open(), QStringLiteral("ok"));
    auto *window = h.shell.fake(QStringLiteral("main"));
    QVERIFY(window);
    QCOMPARE(window->settings.content, QUrl(QStringLiteral("tessivo://localhost/blank-test.html")));
    QVERIFY(!window->settings.visible);
    QVERIFY(window->settings.init_script.isEmpty());
    QVERIFY(!window->settings.navigation_rule);
    QCOMPARE(h.startup.state->current_load_id(), 1u);
    QCOMPARE(h.startup.state->load_url(), QUrl(QStringLiteral("tessivo://localhost/blank-test.html")));

    // A window labelled main already exists: the test window cannot be made.
    QCOMPARE(h.open(), QStringLiteral("无法创建隔离的超时测试窗口。"));
  }

  void a_second_call_while_one_runs_is_refused() {
    Harness h;
    const auto running = h.startup.state->begin_open();
    h.startup.state->hide_to_tray();
    QCOMPARE(h.open(), QStringLiteral("正在连接，请稍候。"));
    QVERIFY(h.startup.state->opening_workbench());  // left to its owner
    QVERIFY(!h.startup.state->hidden_to_tray());    // cleared even for a refused call
  }

  // A start at login stays in the tray while its workbench opens, until the user brings a window
  // forward; from then on a call clears the flag as at any start.
  void a_start_at_login_stays_in_the_tray_until_the_user_shows_a_window() {
    Harness h;
    const auto running = h.startup.state->begin_open();  // refused right after the flag is handled
    h.startup.state->hold_in_tray();
    QCOMPARE(h.open(), QStringLiteral("正在连接，请稍候。"));
    QVERIFY(h.startup.state->hidden_to_tray());

    app::show_workbench(h.startup);
    QVERIFY(!h.startup.state->held_in_tray());
    QVERIFY(!h.startup.state->hidden_to_tray());
    h.startup.state->hide_to_tray();  // the user hid it again, then asked for a retry
    QCOMPARE(h.open(), QStringLiteral("正在连接，请稍候。"));
    QVERIFY(!h.startup.state->hidden_to_tray());
  }

  // A window the shell refuses has no load to watch: the startup page, told the call failed, keeps
  // that message; no watchdog replaces it with the network's.
  void a_workbench_window_that_cannot_be_made_keeps_its_message() {
    if (build::service_host != "localhost") QSKIP("this build's service is not on this machine");
#ifdef __SANITIZE_THREAD__
    // Nothing here runs off the main thread but Qt's own network and proxy-lookup threads, which
    // are not built for ThreadSanitizer and only show up as races inside Qt.
    QSKIP("the readiness check's threads are Qt's own");
#endif
    test::ReadyService service;
    const QString failure = service.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
    Harness h;
    (void)h.shell.create_window({.label = QStringLiteral("startup"), .content = *startup_page.url});
    auto &startup = *h.shell.fake(QStringLiteral("startup"));
    h.shell.create_error = QStringLiteral("no window for you");

    QString outcome = QStringLiteral("pending");
    QStringList sent_before_the_answer;
    std::optional<test::TimerFence> after_the_interval;
    startup::open_workbench(h.startup, CommandCall{QStringLiteral("open_workbench"), "{}", startup_page},
                            Reply([&](bool ok, const QString &payload) {
                              outcome = ok ? QStringLiteral("ok") : payload;
                              sent_before_the_answer = startup.scripts;
                              // Started when the call ends: it fires after any watchdog the call began.
                              after_the_interval.emplace(h.startup.load_watchdog, startup);
                            }));
    QTRY_COMPARE_WITH_TIMEOUT(outcome, QStringLiteral("无法打开工作台，请重新启动客户端。"), 25000);
    QVERIFY(!h.shell.window(QStringLiteral("main")));
    QVERIFY(!h.startup.state->opening_workbench());
    QVERIFY(!h.startup.state->replacing_workbench());
    QCOMPARE(h.startup.state->current_load_id(), 0u);
    QCOMPARE(sent_before_the_answer, QStringList());
    QCOMPARE(after_the_interval->seen(), QStringList());
  }
};

QTEST_GUILESS_MAIN(TestOpenWorkbench)
#include "tst_open_workbench.moc"
