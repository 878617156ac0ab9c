// Watched loads of the workbench window: ids, reports, the fragment rule and startup errors.
#include <QtTest>

#include "build_config.h"
#include "core/predicates.h"
#include "fake_startup.h"
#include "local/local.h"
#include "local/worker.h"
#include "platform/process/child_process.h"
#include "startup/load_protocol.h"
#include "startup/messages.h"
#include "timer_fence.h"

using namespace tessivo;
using platform::Caller;
using platform::CommandCall;
using platform::Reply;

namespace {

QUrl service(const QString &path) {
  return core::service_url(path);
}

struct Harness : test::FakeStartup {
  local::Local local{.app = app};

  Harness() {
    startup.new_page_after_death = [this] { local::tell_new_page_worker_status(local); };
    shell.create_window(
        {.label = QStringLiteral("startup"), .content = QUrl(QStringLiteral("tessivo://localhost/index.html"))});
  }
  // The workbench window with its first document, which has announced itself.
  test::FakeWindow &open_workbench_at(const QUrl &address) {
    shell.create_window({.label = QStringLiteral("main"), .content = address});
    auto &window = *shell.fake(QStringLiteral("main"));
    window.visible = false;
    startup::deliver_load_id(startup, window, address);
    return window;
  }
  // The window shows a new document, created at `address`, which announces itself.
  void new_document(const QString &token, const QUrl &address) {
    auto &window = *shell.fake(QStringLiteral("main"));
    window.document_token = token;
    window.address = address;
    startup::deliver_load_id(startup, window, address);
  }
  // Sends a report from the workbench window as it is now; returns "ok" or the rejection.
  QString report(const char *command, std::uint64_t id, const QString &loaded,
                 const QString &label = QStringLiteral("main")) {
    QString outcome;
    platform::Window *window = shell.window(label);
    const CommandCall call{
        QString::fromLatin1(command), QByteArray(),
        Caller{label, window ? window->url() : std::nullopt, window ? window->document() : QString()}};
    const startup::LoadReport decoded{id, loaded};
    Reply reply([&](bool ok, const QString &payload) { outcome = ok ? QStringLiteral("ok") : payload; });
    if (call.name == QLatin1String("report_workbench_ready"))
      startup::report_workbench_ready(startup, call, decoded, reply);
    else
      startup::report_workbench_failed(startup, call, decoded, reply);
    return outcome;
  }
};

const QString stale = QStringLiteral("页面就绪信息已过期。");
const QString timed_out = QStringLiteral(
    "if(window.onNativeStartupError)window.onNativeStartupError("
    "\"工作台暂时未能加载，请检查网络后重试。账号档案仍保存在本机，不需要反复扫码。\");");
const QString failed = QStringLiteral(
    "if(window.onNativeStartupError)window.onNativeStartupError("
    "\"页面资源或脚本未能正常加载，请重试。不会因此清除本机账号档案。\");");

}  // namespace

class TestLoadProtocol : public QObject {
  Q_OBJECT

 private slots:
  void a_ready_report_shows_the_workbench() {
    Harness h;
    const QUrl app = service(QStringLiteral("/app/?tab=1"));
    startup::begin_workbench_load(h.startup, app);
    QCOMPARE(h.startup.state->current_load_id(), 1u);
    auto &workbench = h.open_workbench_at(app);
    QCOMPARE(workbench.scripts, QStringList{QStringLiteral("window.__XHS_LOAD_ID__=1;")});

    const QString url = core::serialize(app);
    QCOMPARE(h.report("report_workbench_ready", 0, url), stale);
    QCOMPARE(h.report("report_workbench_ready", 1, url + "#x"), stale);
    QCOMPARE(h.report("report_workbench_ready", 1, url, QStringLiteral("startup")), stale);
    QVERIFY(!h.startup.state->workbench_ready());
    QCOMPARE(h.startup.state->reported_load_id(), 0u);

    QCOMPARE(h.report("report_workbench_ready", 1, url), QStringLiteral("ok"));
    QVERIFY(h.startup.state->workbench_ready());
    QCOMPARE(h.startup.state->reported_load_id(), 1u);
    QCOMPARE(workbench.operations, (QStringList{"eval", "unminimize", "show", "focus"}));
    QVERIFY(!h.shell.fake(QStringLiteral("startup"))->visible);
  }

  void load_ids_only_reach_the_watched_service_page() {
    Harness h;
    const QUrl app = service(QStringLiteral("/app/"));
    startup::begin_workbench_load(h.startup, app);
    auto &workbench = h.open_workbench_at(service(QStringLiteral("/app/other")));
    startup::deliver_load_id(h.startup, workbench, QUrl(QStringLiteral("tessivo://localhost/blank-test.html")));
    startup::deliver_load_id(h.startup, workbench, QUrl(QStringLiteral("https://example.com/app/")));
    startup::deliver_load_id(h.startup, *h.shell.fake(QStringLiteral("startup")), app);
    QVERIFY(workbench.scripts.isEmpty());
    QVERIFY(h.shell.fake(QStringLiteral("startup"))->scripts.isEmpty());
    // A document that was never handed the id cannot report for the load, whatever it quotes.
    workbench.address = app;
    QCOMPARE(h.report("report_workbench_ready", 1, core::serialize(app)), stale);
  }

  void reports_before_any_load_are_refused() {
    Harness h;
    auto &workbench = h.open_workbench_at(service(QStringLiteral("/app/")));
    QCOMPARE(h.report("report_workbench_ready", 0, core::serialize(*workbench.address)), stale);
    QCOMPARE(h.report("report_workbench_failed", 0, core::serialize(*workbench.address)), QStringLiteral("ok"));
    QVERIFY(h.shell.fake(QStringLiteral("startup"))->scripts.isEmpty());
  }

  void a_failed_report_brings_the_startup_page_back() {
    Harness h;
    const QUrl app = service(QStringLiteral("/app/"));
    startup::begin_workbench_load(h.startup, app);
    auto &workbench = h.open_workbench_at(app);
    workbench.visible = true;
    h.shell.fake(QStringLiteral("startup"))->visible = false;

    // A failed report of a superseded load changes nothing.
    startup::begin_workbench_load(h.startup, app);
    QCOMPARE(h.report("report_workbench_failed", 1, core::serialize(app)), QStringLiteral("ok"));
    QVERIFY(workbench.visible);

    h.new_document(QStringLiteral("document-2"), app);
    QCOMPARE(h.report("report_workbench_failed", 2, core::serialize(app)), QStringLiteral("ok"));
    QCOMPARE(h.startup.state->reported_load_id(), 2u);
    QVERIFY(!workbench.visible);
    auto &startup = *h.shell.fake(QStringLiteral("startup"));
    QCOMPARE(startup.scripts, QStringList{failed});
    QCOMPARE(startup.operations.mid(1),
             (QStringList{"title:" + startup::msg::connection_error_title, "unminimize", "show", "focus"}));
  }

  void hidden_to_the_tray_the_client_stays_there() {
    Harness h;
    h.startup.state->hide_to_tray();
    const QUrl app = service(QStringLiteral("/app/"));
    startup::begin_workbench_load(h.startup, app);
    auto &workbench = h.open_workbench_at(app);
    QCOMPARE(h.report("report_workbench_ready", 1, core::serialize(app)), QStringLiteral("ok"));
    QVERIFY(!workbench.visible);
    QVERIFY(!h.shell.fake(QStringLiteral("startup"))->visible);

    startup::deliver_startup_error(h.startup, QStringLiteral("x"));
    QVERIFY(!h.startup.state->workbench_ready());
    QCOMPARE(h.shell.fake(QStringLiteral("startup"))->operations.last(),
             "title:" + startup::msg::connection_error_title);
    QVERIFY(!h.shell.fake(QStringLiteral("startup"))->visible);
  }

  void a_window_that_cannot_be_restored_is_reported() {
    Harness h;
    const QUrl app = service(QStringLiteral("/app/"));
    startup::begin_workbench_load(h.startup, app);
    auto &workbench = h.open_workbench_at(app);
    const Caller caller{QStringLiteral("main"), app, workbench.document()};
    workbench.fail_operations = true;
    QString outcome;
    startup::report_workbench_ready(
        h.startup, CommandCall{QStringLiteral("report_workbench_ready"), QByteArray(), caller},
        startup::LoadReport{1, core::serialize(app)}, Reply([&](bool, const QString &payload) { outcome = payload; }));
    QCOMPARE(outcome, QStringLiteral("无法恢复工作台窗口。"));
    // The report itself was accepted all the same.
    QVERIFY(h.startup.state->workbench_ready());
  }

  void fragment_moves_of_a_ready_workbench_are_not_loads() {
    Harness h;
    const QUrl app = service(QStringLiteral("/app/"));
    startup::begin_workbench_load(h.startup, app);
    auto &workbench = h.open_workbench_at(app);
    QVERIFY(h.startup.state->report_ready(1));
    startup::begin_workbench_load(h.startup, service(QStringLiteral("/app/#orders")));
    QCOMPARE(h.startup.state->current_load_id(), 1u);
    QCOMPARE(h.startup.state->load_url(), service(QStringLiteral("/app/#orders")));
    // A reload of what the window shows, even after its router moved it, or another page, is a
    // new load.
    workbench.address = service(QStringLiteral("/app/#/moved"));
    startup::begin_workbench_load(h.startup, service(QStringLiteral("/app/#/moved")));
    QCOMPARE(h.startup.state->current_load_id(), 2u);
    startup::begin_workbench_load(h.startup, service(QStringLiteral("/app/other#orders")));
    QCOMPARE(h.startup.state->current_load_id(), 3u);
    // Before the workbench is ready, every navigation is a load.
    h.startup.state->startup_error_delivered();
    startup::begin_workbench_load(h.startup, service(QStringLiteral("/app/other#top")));
    QCOMPARE(h.startup.state->current_load_id(), 4u);
  }

  void the_loads_document_speaks_for_it_wherever_it_moves() {
    Harness h;
    const QUrl app = service(QStringLiteral("/app/"));
    startup::begin_workbench_load(h.startup, app);
    auto &workbench = h.open_workbench_at(app);
    // The page sets its route: the same document, the same load, its address as it now is.
    const QUrl routed = service(QStringLiteral("/app/#/orders"));
    workbench.address = routed;
    QCOMPARE(h.report("report_workbench_ready", 1, core::serialize(app)), stale);
    QCOMPARE(h.report("report_workbench_ready", 1, core::serialize(routed)), QStringLiteral("ok"));

    // A reload begins while the old document still shows and moves on: it speaks for no load.
    startup::begin_workbench_load(h.startup, app);
    workbench.address = service(QStringLiteral("/app/#/stale"));
    QCOMPARE(h.report("report_workbench_ready", 2, core::serialize(*workbench.address)), stale);
    QCOMPARE(h.report("report_workbench_failed", 2, core::serialize(*workbench.address)), QStringLiteral("ok"));
    QCOMPARE(h.startup.state->reported_load_id(), 1u);
    // The reload's own document gets the id and reports with its routed address.
    h.new_document(QStringLiteral("document-2"), app);
    QCOMPARE(workbench.scripts.last(), QStringLiteral("window.__XHS_LOAD_ID__=2;"));
    workbench.address = routed;
    QCOMPARE(h.report("report_workbench_ready", 2, core::serialize(routed)), QStringLiteral("ok"));
  }

  // Fences of the watchdog's interval started between the loads tell when each watchdog had its
  // turn: the superseded load's did nothing, the current load's came no sooner than its interval.
  void an_unanswered_load_times_out_and_a_late_report_still_counts() {
    Harness h;
    const QUrl app = service(QStringLiteral("/app/"));
    auto &startup = *h.shell.fake(QStringLiteral("startup"));
    startup::begin_workbench_load(h.startup, app);
    auto &workbench = h.open_workbench_at(app);
    test::TimerFence between(h.startup.load_watchdog, startup);
    startup::begin_workbench_load(h.startup, app);  // the first watchdog's load is superseded
    h.new_document(QStringLiteral("document-2"), app);
    test::TimerFence after(h.startup.load_watchdog, startup);
    QCOMPARE(between.seen(), QStringList());
    QCOMPARE(after.seen(), QStringList{timed_out});  // one watchdog per current load

    QCOMPARE(h.report("report_workbench_ready", 2, core::serialize(app)), QStringLiteral("ok"));
    QVERIFY(workbench.visible);
  }

  void a_navigation_that_brings_no_document_is_no_load() {
    Harness h;
    const QUrl app = service(QStringLiteral("/app/"));
    auto &startup = *h.shell.fake(QStringLiteral("startup"));
    startup::begin_workbench_load(h.startup, app);
    auto &workbench = h.open_workbench_at(app);
    // An export: the navigation begins a load, and ends as a download, without a document.
    const QUrl export_address = service(QStringLiteral("/app/export.csv"));
    startup::begin_workbench_load(h.startup, export_address);
    startup::end_load_without_document(h.startup, workbench, export_address);
    test::TimerFence after(h.startup.load_watchdog, startup);
    // The shown document still holds its load, and the left load never times out.
    QCOMPARE(h.report("report_workbench_ready", 1, core::serialize(app)), QStringLiteral("ok"));
    QCOMPARE(after.seen(), QStringList());

    // Ids are never given twice; a navigation whose document came is not undone by its end.
    startup::begin_workbench_load(h.startup, app);
    QCOMPARE(h.startup.state->current_load_id(), 3u);
    h.new_document(QStringLiteral("document-3"), app);
    startup::end_load_without_document(h.startup, workbench, app);
    QCOMPARE(h.startup.state->current_load_id(), 3u);
    QCOMPARE(h.report("report_workbench_ready", 3, core::serialize(app)), QStringLiteral("ok"));
  }

  // While the user types a password that the page's server or proxy asked for, the page cannot
  // come: a watchdog that fires meanwhile waits for the question to close, and then gives the load
  // a whole interval of its own.
  void a_password_question_holds_the_watchdog() {
    Harness h;
    std::function<void(std::optional<platform::Login>)> answer;
    platform::Passwords passwords(
        [&](const platform::PasswordQuestion &, std::function<void(std::optional<platform::Login>)> a) {
          answer = std::move(a);
        });
    h.app.passwords = &passwords;
    const QUrl app = service(QStringLiteral("/app/"));
    auto &startup = *h.shell.fake(QStringLiteral("startup"));
    startup::begin_workbench_load(h.startup, app);
    h.open_workbench_at(app);
    // The engine asks from within its own wait; a thread of the test's stands in for it.
    std::unique_ptr<QThread> page_request(QThread::create([&] {
      (void)passwords.answer(platform::PasswordChallenge::server(app, QStringLiteral("gateway")),
                             QStringLiteral("engine /app/"));
    }));
    page_request->start();
    QTRY_VERIFY(answer);
    test::TimerFence while_asked(h.startup.load_watchdog * 2, startup);
    QCOMPARE(while_asked.seen(), QStringList());

    // Started before the answer, so that it is due before a whole interval after it however slow
    // the machine; the second is started after.
    test::TimerFence almost(h.startup.load_watchdog - std::chrono::milliseconds(10), startup);
    answer(platform::Login{QStringLiteral("ann"), QStringLiteral("s3cret")});
    test::TimerFence whole(h.startup.load_watchdog, startup);
    QVERIFY(page_request->wait(5000));
    QCOMPARE(almost.seen(), QStringList());
    QCOMPARE(whole.seen(), QStringList{timed_out});
  }

  // A question that closed a moment before the watchdog's time leaves the page the rest of an
  // interval counted from then, not the moment that is left.
  void a_question_that_just_closed_leaves_the_page_its_interval() {
    Harness h;
    platform::Passwords passwords(
        [&](const platform::PasswordQuestion &, std::function<void(std::optional<platform::Login>)> answer) {
          answer(std::nullopt);
        });
    h.app.passwords = &passwords;
    const QUrl app = service(QStringLiteral("/app/"));
    auto &startup = *h.shell.fake(QStringLiteral("startup"));
    startup::begin_workbench_load(h.startup, app);
    h.open_workbench_at(app);
    test::TimerFence first(h.startup.load_watchdog, startup);
    // Asked and cancelled on this thread at three quarters of the interval.
    QTimer::singleShot(h.startup.load_watchdog * 3 / 4, [&] {
      (void)passwords.answer(platform::PasswordChallenge::server(app, QStringLiteral("gateway")),
                             QStringLiteral("engine /app/"));
    });
    QCOMPARE(first.seen(), QStringList());
    QTRY_VERIFY(passwords.since_last_question());
    test::TimerFence later(h.startup.load_watchdog, startup);
    QCOMPARE(later.seen(), QStringList{timed_out});
  }

  void an_answered_load_is_not_timed_out_data() {
    QTest::addColumn<QString>("report");
    QTest::addColumn<QStringList>("startup_page_gets");
    QTest::newRow("ready") << "report_workbench_ready" << QStringList();
    QTest::newRow("failed") << "report_workbench_failed" << QStringList{failed};
  }
  void an_answered_load_is_not_timed_out() {
    QFETCH(QString, report);
    QFETCH(QStringList, startup_page_gets);
    Harness h;
    const QUrl app = service(QStringLiteral("/app/"));
    startup::begin_workbench_load(h.startup, app);
    h.open_workbench_at(app);
    QCOMPARE(h.report(qPrintable(report), 1, core::serialize(app)), QStringLiteral("ok"));
    test::TimerFence after(h.startup.load_watchdog, *h.shell.fake(QStringLiteral("startup")));
    QCOMPARE(after.seen(), startup_page_gets);
  }

  // After every test that starts a thread: under ThreadSanitizer a process that has launched a child
  // may start no thread after it (it counts as forked). Not last either: the tests after it run the
  // event loop that lets its ended child go.
  // The worker tells a page of its state as it changes; a page that replaces a dead one has missed
  // that, so it is told the latest state once, and only while the worker runs.
  void a_page_after_a_dead_one_learns_the_running_workers_state() {
    Harness h;
    const QUrl app = service(QStringLiteral("/app/"));
    const QString url = core::serialize(app);
    const QString status =
        QStringLiteral("if (window.onNativeWorkerStatus) window.onNativeWorkerStatus(true, \"本地采集运行中\");");
    startup::begin_workbench_load(h.startup, app);
    auto &workbench = h.open_workbench_at(app);
    QCOMPARE(h.report("report_workbench_ready", 1, url), QStringLiteral("ok"));

    const auto die_and_come_back = [&](std::uint64_t id, const QString &token) {
      startup::end_load_with_dead_page(h.startup, workbench);
      startup::begin_workbench_load(h.startup, app);
      h.new_document(token, app);
      workbench.scripts.clear();
      return h.report("report_workbench_ready", id, url);
    };
    // No worker: nothing to tell.
    h.local.worker.last_status = {true, QStringLiteral("本地采集运行中")};
    QCOMPARE(die_and_come_back(2, QStringLiteral("doc-2")), QStringLiteral("ok"));
    QVERIFY(!workbench.scripts.contains(status));

    auto worker = platform::ChildProcess::start({QStringLiteral("sleep"), {QStringLiteral("30")}, {}}, {});
    QVERIFY(worker);
    h.local.worker.worker = *worker;
    QCOMPARE(die_and_come_back(3, QStringLiteral("doc-3")), QStringLiteral("ok"));
    QCOMPARE(workbench.scripts.count(status), 1);
    // A second report of a page that did not die tells nothing again.
    workbench.scripts.clear();
    QCOMPARE(h.report("report_workbench_ready", 3, url), QStringLiteral("ok"));
    QVERIFY(!workbench.scripts.contains(status));
    platform::ChildProcess::terminate_all();
  }

  // How this run's loads ended, for the support bundle: each outcome with its load and message.
  void each_outcome_of_a_load_is_kept_in_the_run_record() {
    Harness h;
    const QUrl app = service(QStringLiteral("/app/"));
    auto &startup = *h.shell.fake(QStringLiteral("startup"));
    startup::begin_workbench_load(h.startup, app);
    h.open_workbench_at(app);
    test::TimerFence after(h.startup.load_watchdog, startup);
    QCOMPARE(after.seen(), QStringList{timed_out});
    QCOMPARE(h.report("report_workbench_ready", 1, core::serialize(app)), QStringLiteral("ok"));
    startup::begin_workbench_load(h.startup, app);
    h.new_document(QStringLiteral("document-2"), app);
    QCOMPARE(h.report("report_workbench_failed", 2, core::serialize(app)), QStringLiteral("ok"));

    QStringList outcomes;
    for (const auto &entry : h.app.run_record->startup_outcomes())
      outcomes << QStringLiteral("%1 %2 %3").arg(entry.outcome).arg(entry.load_id).arg(entry.message);
    QCOMPARE(outcomes, (QStringList{"timed_out 1 " + startup::msg::load_timed_out, "ready 1 ",
                                    "failed 2 " + startup::msg::load_failed}));
  }
};

QTEST_GUILESS_MAIN(TestLoadProtocol)
#include "tst_load_protocol.moc"
