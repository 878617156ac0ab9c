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

// Calls that would succeed from the right page, each with valid arguments.
const QList<QPair<QString, QString>> commands = {
    {"desktop_runtime_info", "{}"},
    {"open_client_download", "{}"},
    {"open_external_action", "{url: 'https://www.alipay.com/'}"},
    {"start_camoufox_login", "{}"},
    {"start_local_worker", "{nodeToken: 'x'.repeat(20)}"},
    {"read_local_reference", "{referenceText: 'https://xhslink.com/a', localProfileId: 'abc_12xy'}"},
    {"delete_local_account_profile", "{localProfileId: 'abc_12xy'}"},
    {"report_workbench_ready", "{loadId: window.__XHS_LOAD_ID__ || 0, loadedUrl: location.href}"},
    {"report_workbench_failed", "{loadId: 0, loadedUrl: location.href}"},
    {"report_desktop_startup", "{scenario: 'bootstrap', contentReady: true, attempts: 0}"},
    {"open_workbench", "{}"},
};

// Each outcome reduced to "ok" or the refusal; a value that varies (a task id) counts as ok.
QStringList outcomes(DevToolsPage &page) {
  QStringList results;
  for (const auto &[name, args] : commands)
    results << text_of(
        page, QStringLiteral("__XHS_INVOKE__(%1, %2).then(() => 'ok', e => String(e))").arg(js_string(name), args));
  return results;
}

const QString acceptance_only = QStringLiteral("该命令仅用于隔离的安装包验收。");
const QString external_refused = QStringLiteral("仅允许客户端打开官方下载、原帖、找图及支付入口。");
const QString stale = QStringLiteral("页面就绪信息已过期。");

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
    QCOMPARE(outcomes(rig_->workbench()), (QStringList{"ok", "请从本地启动页下载安装。", "ok", "ok", "ok", "ok", "ok",
                                                       "ok", "ok", acceptance_only, "请从客户端本地启动页重试。"}));
    QCOMPARE(outcomes(rig_->startup()),
             (QStringList{"ok", "ok", external_refused, "ok", "ok", "仅可从已登录的创作工作台读取作品", "ok", stale,
                          "ok", acceptance_only, "ok"}));
  }

  void the_isolated_test_page() {
    ClientRun &client = rig_->install();
    client.set_env(QStringLiteral("XHS_DESKTOP_SMOKE_SCENARIO"), QStringLiteral("load-timeout"));
    QVERIFY(rig_->start(false));
    auto test_page =
        client.wait_for_page([](const QUrl &url) { return url.path() == QLatin1String("/blank-test.html"); });
    QVERIFY(test_page);
    QCOMPARE(outcomes(*test_page),
             (QStringList{"ok", "请从本地启动页下载安装。", external_refused, "隔离验收不会启动小红书扫码或业务操作",
                          "隔离验收不会运行实际客户的采集任务", "隔离验收不会读取实际小红书作品",
                          "隔离验收不会访问或删除实际账号档案", stale, "ok", acceptance_only,
                          "请从客户端本地启动页重试。"}));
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
