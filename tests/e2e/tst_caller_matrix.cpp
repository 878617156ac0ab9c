// Every command from every kind of page: only what the rules allow runs; every other call gets
// its command's refusal, and pages outside the client's reach have no bridge at all.
#include <QtTest>

#include "support/page_helpers.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

#ifdef TESSIVO_STANDIN_SCRIPT

namespace {

const QString ok = QStringLiteral("ok");
const QString acceptance_only = QStringLiteral("该命令仅用于隔离的安装包验收。");
const QString external_refused = QStringLiteral("仅允许客户端打开官方下载、原帖、找图及支付入口。");
const QString stale = QStringLiteral("页面就绪信息已过期。");
const QString download_refused = QStringLiteral("请从本地启动页下载安装。");
const QString retry_from_startup = QStringLiteral("请从客户端本地启动页重试。");

// One row per command, read like the command table: the call (valid arguments, so only the
// caller and the acceptance rules can refuse it) and what each page gets: the workbench, the
// startup page, and the isolated test page of an acceptance run. A value that varies (a task id)
// counts as "ok".
struct Row {
  const char *name;
  const char *args;
  QString workbench;
  QString startup;
  QString acceptance_page;
};

// clang-format off
const QList<Row> matrix = {
  // command                        arguments                                                                      workbench         startup page                        isolated test page
  {"desktop_runtime_info",          "{}",                                                                          ok,               ok,                                 ok},
  {"open_client_download",          "{}",                                                                          download_refused, ok,                                 download_refused},
  {"open_external_action",          "{url: 'https://www.alipay.com/'}",                                            ok,               external_refused,                   external_refused},
  {"start_camoufox_login",          "{}",                                                                          ok,               ok,                                 QStringLiteral("隔离验收不会启动小红书扫码或业务操作")},
  {"start_local_worker",            "{nodeToken: 'x'.repeat(20)}",                                                 ok,               ok,                                 QStringLiteral("隔离验收不会运行实际客户的采集任务")},
  {"read_local_reference",          "{referenceText: 'https://xhslink.com/a', localProfileId: 'abc_12xy'}",        ok,               QStringLiteral("仅可从已登录的创作工作台读取作品"), QStringLiteral("隔离验收不会读取实际小红书作品")},
  {"delete_local_account_profile",  "{localProfileId: 'abc_12xy'}",                                                ok,               ok,                                 QStringLiteral("隔离验收不会访问或删除实际账号档案")},
  {"report_workbench_ready",        "{loadId: window.__XHS_LOAD_ID__ || 0, loadedUrl: location.href}",            ok,               stale,                              stale},
  {"report_workbench_failed",       "{loadId: 0, loadedUrl: location.href}",                                       ok,               ok,                                 ok},
  {"report_desktop_startup",        "{scenario: 'bootstrap', contentReady: true, attempts: 0}",                    acceptance_only,  acceptance_only,                    acceptance_only},
  // Last: from the startup page it replaces the workbench.
  {"open_workbench",                "{}",                                                                          retry_from_startup, ok,                               retry_from_startup},
};
// clang-format on

// Each call's outcome reduced to "ok" or the refusal, beside what the column expects.
void check_column(DevToolsPage &page, QString Row::*expected) {
  for (const Row &row : matrix) {
    const QString outcome = text_of(page, QStringLiteral("__XHS_INVOKE__(%1, %2).then(() => 'ok', e => String(e))")
                                              .arg(js_string(QString::fromLatin1(row.name)), QLatin1String(row.args)));
    QVERIFY2(
        outcome == row.*expected,
        qPrintable(
            QStringLiteral("%1: got \"%2\", expected \"%3\"").arg(QLatin1String(row.name), outcome, row.*expected)));
  }
}

}  // namespace

class TestCallerMatrix : public QObject {
  Q_OBJECT

  std::unique_ptr<WorkbenchRig> rig_;

 private slots:
  void initTestCase() {
    rig_ = make_standin_rig();
    QVERIFY(rig_->start_service());
  }

  void pages_that_may_call() {
    rig_->install();
    QVERIFY(rig_->start(true));
    // The workbench goes first: the startup page's open_workbench replaces it.
    check_column(rig_->workbench(), &Row::workbench);
    if (QTest::currentTestFailed()) return;
    check_column(rig_->startup(), &Row::startup);
  }

  void the_isolated_test_page() {
    ClientRun &client = rig_->install();
    client.set_env(QStringLiteral("XHS_DESKTOP_SMOKE_SCENARIO"), QStringLiteral("load-timeout"));
    QVERIFY(rig_->start(false));
    auto test_page =
        client.wait_for_page([](const QUrl &url) { return url.path() == QLatin1String("/blank-test.html"); });
    QVERIFY(test_page);
    check_column(*test_page, &Row::acceptance_page);
  }

  void pages_that_reach_nothing() {
    rig_->install();
    QVERIFY(rig_->start(true));
    const QString nothing = QStringLiteral("typeof window.__XHS_INVOKE__ + ' ' + typeof window.qt");

    // A sub-frame of another origin inside a service page.
    const QString frame = text_of(rig_->workbench(), QStringLiteral(R"JS(
      new Promise(resolve => {
        window.addEventListener('message', e => resolve(e.data), {once: true});
        const frame = document.createElement('iframe');
        frame.src = 'data:text/html,<script>' + encodeURIComponent(`
          let reach; try { reach = typeof parent.__XHS_INVOKE__; } catch (e) { reach = 'blocked'; }
          parent.postMessage(typeof window.__XHS_INVOKE__ + ' ' + typeof window.qt + ' ' + reach, '*');
        `) + '</script>';
        document.body.appendChild(frame);
      }))JS"));
    QCOMPARE(frame, QStringLiteral("undefined undefined blocked"));

    // The post viewer, on an outside page and then on a page of the service.
    rig_->workbench().evaluate(QStringLiteral("document.getElementById('link-xhs').click()"));
    auto viewer = rig_->client().wait_for_page(
        [](const QUrl &url) { return url.host() == QLatin1String("www.xiaohongshu.com"); });
    QVERIFY(viewer);
    QCOMPARE(text_of(*viewer, nothing), QStringLiteral("undefined undefined"));
    viewer->evaluate(QStringLiteral("location.href = %1").arg(js_string(rig_->origin() + "/app/other")));
    QTRY_VERIFY_WITH_TIMEOUT(text_of(*viewer, QStringLiteral("location.href")).startsWith(rig_->origin()), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(text_of(*viewer, QStringLiteral("document.readyState")) == QLatin1String("complete"),
                             10000);
    QCOMPARE(text_of(*viewer, nothing), QStringLiteral("undefined undefined"));
  }
};

#else

class TestCallerMatrix : public QObject {
  Q_OBJECT
 private slots:
  void needs_the_stand_in_service() { QSKIP("build with scripts/test.sh to point the client at the stand-in service"); }
};

#endif

QTEST_MAIN(TestCallerMatrix)
#include "tst_caller_matrix.moc"
