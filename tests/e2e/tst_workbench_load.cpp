// Loads of the workbench window against the stand-in service: reports, the watchdog, reloads and
// in-page moves, the navigation rule, and addresses as the page and the client write them.
#include <QtTest>

#include "core/page_scripts.h"
#include "startup/messages.h"
#include "support/client_run.h"
#include "support/page_helpers.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

#ifdef TESSIVO_STANDIN_SCRIPT

namespace {

const QString origin = QStringLiteral("https://localhost:%1").arg(TESSIVO_STANDIN_PORT);
const QString timeout_message =
    QStringLiteral("工作台暂时未能加载，请检查网络后重试。账号档案仍保存在本机，不需要反复扫码。");

bool is_workbench(const QUrl &url) {
  return url.toString().startsWith(origin + "/app/");
}
QString quoted(const QString &text) {
  return *tessivo::core::quote_script_string(text);
}

const QString report_result = QStringLiteral("window.__demo && window.__demo.reportResult");

}  // namespace

class TestWorkbenchLoad : public QObject {
  Q_OBJECT

  std::unique_ptr<WorkbenchRig> rig_;
  bool started_ = false;

  bool start_with_workbench(const QString &report, int delay_ms = 0) {
    if (!rig_->service().configure({{"workbench", QJsonObject{{"report", report}, {"delay_ms", delay_ms}}}}))
      return false;
    rig_->install();
    return started_ = rig_->start(false);
  }

  QString startup_error() { return tessivo::test::startup_error(rig_->startup()); }

 private slots:
  void initTestCase() {
    rig_ = make_standin_rig();
    QVERIFY(rig_->start_service());
  }

  void cleanup() {
    rig_->stop_client();
    rig_->service().reset();
    started_ = false;
  }

  void a_failed_report_brings_the_startup_page_back() {
    QVERIFY(start_with_workbench(QStringLiteral("failed")));
    QTRY_COMPARE_WITH_TIMEOUT(startup_error(),
                              QStringLiteral("页面资源或脚本未能正常加载，请重试。不会因此清除本机账号档案。"), 20000);
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(tessivo::startup::msg::connection_error_title), 5000);
    QVERIFY(!visible_window_titled(tessivo::startup::msg::workbench_title));
    // Retry rebuilds the workbench from scratch.
    QVERIFY(rig_->service().configure({{"workbench", QJsonObject{{"report", "ready"}}}}));
    rig_->startup().evaluate(QStringLiteral("document.getElementById('retry').click()"));
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(tessivo::startup::msg::workbench_title), 20000);
    QVERIFY(!visible_window_titled(tessivo::startup::msg::connection_error_title));
  }

  void a_silent_workbench_times_out_and_a_late_report_still_counts() {
    QVERIFY(start_with_workbench(QStringLiteral("ready"), 22000));
    auto workbench = rig_->client().wait_for_page(is_workbench);
    QVERIFY(workbench);
    QElapsedTimer since;
    since.start();
    QTRY_COMPARE_WITH_TIMEOUT(startup_error(), timeout_message, 25000);
    QVERIFY(since.elapsed() > 15000);
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(tessivo::startup::msg::connection_error_title), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(text_of(*workbench, report_result), QStringLiteral("ok"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(tessivo::startup::msg::workbench_title), 5000);
    QVERIFY(!visible_window_titled(tessivo::startup::msg::connection_error_title));
  }

  void reports_of_other_loads_are_refused_and_reloads_are_new_loads() {
    QVERIFY(start_with_workbench(QStringLiteral("ready")));
    auto workbench = rig_->client().wait_for_page(is_workbench);
    QVERIFY(workbench);
    QTRY_COMPARE_WITH_TIMEOUT(text_of(*workbench, report_result), QStringLiteral("ok"), 20000);
    const QString stale = QStringLiteral("页面就绪信息已过期。");
    const QString report = QStringLiteral(
        "__XHS_INVOKE__('report_workbench_ready', {loadId: %1, loadedUrl: %2}).then(() => 'ok', e => e)");
    QCOMPARE(text_of(*workbench, report.arg("__XHS_LOAD_ID__ - 1", "location.href")), stale);
    QCOMPARE(text_of(*workbench, report.arg("__XHS_LOAD_ID__", "location.href + '#other'")), stale);
    QCOMPARE(text_of(*workbench, report.arg("__XHS_LOAD_ID__", "location.origin + '/app/other'")), stale);
    QCOMPARE(text_of(*workbench, report.arg("__XHS_LOAD_ID__", "location.href")), QStringLiteral("ok"));

    // A change of only the fragment keeps the load; a full reload is a new one.
    const int first = workbench->evaluate(QStringLiteral("__XHS_LOAD_ID__")).value.toInt();
    workbench->evaluate(QStringLiteral("location.hash = 'orders'"));
    QCOMPARE(workbench->evaluate(QStringLiteral("__XHS_LOAD_ID__")).value.toInt(), first);
    QCOMPARE(text_of(*workbench, report.arg("__XHS_LOAD_ID__", "location.href")), QStringLiteral("ok"));
    workbench->evaluate(QStringLiteral("location.reload()"));
    QTRY_VERIFY_WITH_TIMEOUT(
        workbench->evaluate(QStringLiteral("window.__demo && window.__demo.loadId")).value.toInt() > first, 20000);
    QTRY_COMPARE_WITH_TIMEOUT(text_of(*workbench, report_result), QStringLiteral("ok"), 20000);
  }

  void the_page_and_the_client_write_addresses_alike_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("query and fragment") << "/app/orders?tab=2&q=a%20b#list";
    QTest::newRow("percent escapes") << "/app/%E6%90%9C%E7%B4%A2?x=%41%2F%7e&y=%zz";
    QTest::newRow("non-ASCII text") << "/app/搜索?关键词=口红 小样#评论区";
    QTest::newRow("odd characters") << "/app/a'b(c)*!~?q=`{}|^\"<>&r=[]";
    QTest::newRow("empty query and fragment") << "/app/?#";
  }
  void the_page_and_the_client_write_addresses_alike() {
    QFETCH(QString, path);
    if (!started_) QVERIFY(start_with_workbench(QStringLiteral("ready")));
    auto workbench = rig_->client().wait_for_page(is_workbench);
    QVERIFY(workbench);
    QTRY_COMPARE_WITH_TIMEOUT(text_of(*workbench, report_result), QStringLiteral("ok"), 20000);
    const int before = workbench->evaluate(QStringLiteral("__demo.loadId")).value.toInt();
    workbench->evaluate(QStringLiteral("location.href = location.origin + %1").arg(quoted(path)));
    QTRY_VERIFY_WITH_TIMEOUT(
        workbench->evaluate(QStringLiteral("window.__demo && window.__demo.loadId")).value.toInt() > before, 20000);
    // The page reports location.href unchanged; the client accepts it only if it writes the same.
    QTRY_COMPARE_WITH_TIMEOUT(text_of(*workbench, report_result), QStringLiteral("ok"), 20000);
  }

  void the_workbench_stays_on_the_service() {
    QVERIFY(start_with_workbench(QStringLiteral("ready")));
    auto workbench = rig_->client().wait_for_page(is_workbench);
    QVERIFY(workbench);
    QTRY_COMPARE_WITH_TIMEOUT(text_of(*workbench, report_result), QStringLiteral("ok"), 20000);
    const QString here = text_of(*workbench, QStringLiteral("location.href"));

    // The navigation has ended once the page stops loading, refused or not; a document that went
    // and came back would have lost the mark.
    const int stops = workbench->stops();
    workbench->evaluate(QStringLiteral("window.__stays = true; location.href = 'https://example.com/'"));
    QTRY_VERIFY_WITH_TIMEOUT(workbench->stops() > stops, 10000);
    QCOMPARE(text_of(*workbench, QStringLiteral("location.href")), here);
    QVERIFY(workbench->evaluate(QStringLiteral("window.__stays === true")).value.toBool());

    // Allowed outside addresses go to the default browser, the post link too.
    for (const QString &address :
         {QStringLiteral("https://www.alipay.com/pay?x=1"), QStringLiteral("https://www.xiaohongshu.com/explore/1")}) {
      workbench->evaluate(QStringLiteral("window.__XHS_INVOKE__ = undefined; location.href = %1").arg(quoted(address)));
      QTRY_VERIFY_WITH_TIMEOUT(rig_->opened_in_browser().contains(address), 5000);
      QCOMPARE(text_of(*workbench, QStringLiteral("location.href")), here);
    }
  }
};

#else

class TestWorkbenchLoad : public QObject {
  Q_OBJECT
 private slots:
  void needs_the_stand_in_service() { QSKIP("build with scripts/test.sh to point the client at the stand-in service"); }
};

#endif

QTEST_MAIN(TestWorkbenchLoad)
#include "tst_workbench_load.moc"
