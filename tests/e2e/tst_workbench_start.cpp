// From the startup page to a usable workbench against the stand-in service, and back to the
// startup page on every failure.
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
using tessivo::startup::msg::workbench_title;
const QString ready_body =
    QStringLiteral(R"({"service":"tessivo-cloud","status":"ready","minimum_client_version":"%1"})");

bool is_workbench(const QUrl &url) {
  return url.toString().startsWith(origin + "/app/");
}

QString quoted(const QString &text) {
  return *tessivo::core::quote_script_string(text);
}

// The startup page's error box text once its current attempt has ended ("" while it runs).
const QString finished_attempt =
    QStringLiteral("document.getElementById('retry').disabled ? '' : document.getElementById('error').textContent");

QJsonObject ready(int status, const QString &body, QJsonObject extra = {}) {
  extra.insert(QStringLiteral("status"), status);
  extra.insert(QStringLiteral("body"), body);
  return extra;
}

}  // namespace

class TestWorkbenchStart : public QObject {
  Q_OBJECT

  std::unique_ptr<WorkbenchRig> rig_;

  bool configure(const QJsonObject &ready_section,
                 const QJsonObject &workbench = {{"report", "ready"}, {"delay_ms", 0}}) {
    QJsonObject defaults{{"status", 200},
                         {"body", ready_body.arg("1.0.21")},
                         {"headers", QJsonObject()},
                         {"delay_ms", 0},
                         {"trickle_ms", 0},
                         {"mode", "normal"}};
    for (auto it = ready_section.begin(); it != ready_section.end(); ++it) defaults.insert(it.key(), it.value());
    return rig_->service().configure({{"ready", defaults}, {"workbench", workbench}});
  }

  // Starts a fresh client; its first attempt is left to run.
  bool start_client(const QList<QPair<QString, QString>> &env = {}) {
    ClientRun &client = rig_->install();
    for (const auto &[name, value] : env) client.set_env(name, value);
    return rig_->start(false);
  }

  // Runs one more attempt from the startup page and returns the error box text it ends with.
  QString retry(std::chrono::milliseconds timeout = 30s) {
    rig_->startup().evaluate(QStringLiteral("document.getElementById('retry').click()"));
    QString text;
    wait_until([&] { return !(text = text_of(rig_->startup(), finished_attempt)).isEmpty(); }, timeout);
    return text;
  }

 private slots:
  void initTestCase() {
    rig_ = make_standin_rig();
    QVERIFY(rig_->start_service());
  }

  void cleanup() {
    rig_->stop_client();
    rig_->service().reset();
  }

  void a_ready_service_shows_the_workbench() {
    QVERIFY(configure({}));
    QVERIFY(start_client());
    auto workbench = rig_->client().wait_for_page(is_workbench);
    QVERIFY2(workbench, qPrintable(rig_->client().diagnostics()));
    QTRY_COMPARE_WITH_TIMEOUT(text_of(*workbench, "window.__demo && window.__demo.reportResult"), QStringLiteral("ok"),
                              20000);
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(workbench_title), 5000);
    QVERIFY(!visible_window_titled(tessivo::startup::msg::startup_title));
    QCOMPARE(text_of(*workbench, "window.innerWidth + 'x' + window.innerHeight"), QStringLiteral("1440x900"));
    QCOMPARE(text_of(*workbench, "String(window.__IS_DESKTOP_CLIENT__) + ' ' + typeof window.__XHS_LOAD_ID__"),
             QStringLiteral("true number"));
    // One check, and the workbench asked for only after it; the page's history is its own.
    const QStringList paths = rig_->service().paths();
    QCOMPARE(paths.count(QStringLiteral("/desktop/ready.json")), 1);
    QVERIFY(paths.indexOf(QStringLiteral("/desktop/ready.json")) < paths.indexOf(QStringLiteral("/app/")));
    QCOMPARE(text_of(*workbench, "String(history.length)"), QStringLiteral("1"));
  }

  void every_answer_of_the_service_reaches_the_startup_page_data() {
    QTest::addColumn<QJsonObject>("answer");
    QTest::addColumn<QString>("message");
    const QString unavailable = QStringLiteral("服务正在升级或暂时不可用，请稍后重试。");
    const QString bad_content = QStringLiteral("服务返回内容异常，请稍后重试。");
    const QString bad_version = QStringLiteral("服务版本信息异常，请稍后重试。");
    const QString no_response = QStringLiteral("暂时无法安全连接服务，请检查网络、代理或系统时间后重试。");
    QTest::newRow("503") << ready(503, "{}") << unavailable;
    QTest::newRow("302") << ready(302, "", {{"headers", QJsonObject{{"Location", origin + "/desktop/other.json"}}}})
                         << unavailable;
    QTest::newRow("malformed JSON") << ready(200, "{\"service\":") << bad_content;
    QTest::newRow("empty body") << ready(200, "") << bad_content;
    QTest::newRow("array") << ready(200, "[]") << unavailable;
    QTest::newRow("null") << ready(200, "null") << unavailable;
    QTest::newRow("status in capitals")
        << ready(200, R"({"service":"tessivo-cloud","status":"READY","minimum_client_version":"1.0.21"})")
        << unavailable;
    QTest::newRow("service in capitals")
        << ready(200, R"({"service":"TESSIVO-CLOUD","status":"ready","minimum_client_version":"1.0.21"})")
        << unavailable;
    for (const char *version : {"1.1", "1.0.21.0", "1.0.x", "1..21"})
      QTest::newRow(version) << ready(200, ready_body.arg(QLatin1String(version))) << bad_version;
    QTest::newRow("number 1.0") << ready(200,
                                         R"({"service":"tessivo-cloud","status":"ready","minimum_client_version":1.0})")
                                << bad_version;
    QTest::newRow("1.0.22") << ready(200, ready_body.arg("1.0.22")) << "当前客户端版本已不兼容，请安装新版后继续使用。";
    QTest::newRow("a body that trickles past 10 s")
        << ready(200, ready_body.arg("1.0.21"), {{"trickle_ms", 1000}, {"chunk", 4}}) << bad_content;
    QTest::newRow("a connection that never answers") << ready(200, "", {{"mode", "hang"}}) << no_response;
    QTest::newRow("a reset connection") << ready(200, "", {{"mode", "reset"}}) << no_response;
  }
  void every_answer_of_the_service_reaches_the_startup_page() {
    QFETCH(QJsonObject, answer);
    QFETCH(QString, message);
    QVERIFY(configure(ready(503, "{}")));
    QVERIFY(start_client());
    QTRY_VERIFY_WITH_TIMEOUT(!text_of(rig_->startup(), finished_attempt).isEmpty(), 30000);
    QVERIFY(configure(answer));
    QElapsedTimer took;
    took.start();
    QCOMPARE(retry(40s), message);
    // Every way the service can fail ends within the check's bounds: 10 s a request, two requests.
    QVERIFY(took.elapsed() < 22000);
  }
  void update_screen_names_both_versions() {
    QVERIFY(configure(ready(200, ready_body.arg("2.0.0"))));
    QVERIFY(start_client());
    QTRY_VERIFY_WITH_TIMEOUT(!text_of(rig_->startup(), finished_attempt).isEmpty(), 30000);
    QCOMPARE(text_of(rig_->startup(), "document.getElementById('title').textContent"),
             QStringLiteral("客户端需要更新"));
    QCOMPARE(text_of(rig_->startup(), "document.getElementById('status').textContent"),
             QStringLiteral("当前版本 1.0.21，最低支持版本 2.0.0"));
  }

  void a_dead_system_proxy_in_front_of_a_live_service() {
    QVERIFY(configure({}));
    QVERIFY(start_client({{"https_proxy", "http://127.0.0.1:9"}, {"http_proxy", "http://127.0.0.1:9"}}));
    QTRY_VERIFY_WITH_TIMEOUT(!text_of(rig_->startup(), finished_attempt).isEmpty(), 30000);
    QCOMPARE(text_of(rig_->startup(), "document.getElementById('status').textContent"),
             QStringLiteral("服务可以直连，但系统代理连接失败。"));
    QVERIFY(configure(ready(503, "{}")));
    QCOMPARE(retry(), QStringLiteral("服务正在升级或暂时不可用，请稍后重试。"));
  }

  void no_service_at_all() {
    rig_->service().stop();
    QVERIFY(start_client());
    QTRY_COMPARE_WITH_TIMEOUT(text_of(rig_->startup(), finished_attempt),
                              QStringLiteral("暂时无法安全连接服务，请检查网络、代理或系统时间后重试。"), 30000);
    QVERIFY(rig_->service().start());
    QVERIFY(configure({}));
    rig_->startup().evaluate(QStringLiteral("document.getElementById('retry').click()"));
    QVERIFY(rig_->client().wait_for_page(is_workbench));
  }

  void certificates_the_client_must_not_trust_data() {
    QTest::addColumn<QString>("certificate");
    QTest::newRow("issued for another host") << "wronghost";
    QTest::newRow("from an unknown authority") << "self-signed";
  }
  void certificates_the_client_must_not_trust() {
    QFETCH(QString, certificate);
    QTemporaryDir own;
    QString dir = QStringLiteral(TESSIVO_STANDIN_CA_DIR);
    if (certificate == QLatin1String("self-signed")) {
      // A certificate for the right host that no trusted authority issued.
      QProcess openssl;
      openssl.start(QStringLiteral("openssl"),
                    {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=localhost", "-addext",
                     "subjectAltName=DNS:localhost,IP:127.0.0.1", "-keyout", own.filePath("self-signed.key"), "-out",
                     own.filePath("self-signed.pem")});
      QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
      QFile::copy(dir + "/ca.pem", own.filePath("ca.pem"));
      dir = own.path();
    }
    rig_->service().stop();
    StandinService impostor(QStringLiteral(TESSIVO_STANDIN_SCRIPT), dir, TESSIVO_STANDIN_PORT);
    impostor.use_certificate(certificate);
    QVERIFY(impostor.start());
    QVERIFY(start_client());
    QTRY_COMPARE_WITH_TIMEOUT(text_of(rig_->startup(), finished_attempt),
                              QStringLiteral("暂时无法安全连接服务，请检查网络、代理或系统时间后重试。"), 30000);
    impostor.stop();
    QVERIFY(rig_->service().start());
  }

  // The check comes before anything is done to the old window: a retry that fails leaves the
  // workbench the user has, page and all.
  void a_failed_check_leaves_the_workbench_alone() {
    QVERIFY(configure({}));
    rig_->install();
    QVERIFY2(rig_->start(true), qPrintable(rig_->client().diagnostics()));
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(workbench_title), 5000);
    DevToolsPage &workbench = rig_->workbench();
    workbench.evaluate(QStringLiteral("window.__kept = 'the same document'"));
    const QString load_id = text_of(workbench, QStringLiteral("String(window.__XHS_LOAD_ID__)"));

    QVERIFY(configure(ready(503, "{}")));
    QCOMPARE(invoke(rig_->startup(), QStringLiteral("open_workbench")),
             QStringLiteral("err:服务正在升级或暂时不可用，请稍后重试。"));
    QCOMPARE(text_of(workbench, QStringLiteral("window.__kept + ' ' + window.__XHS_LOAD_ID__")),
             QStringLiteral("the same document ") + load_id);
    QVERIFY(visible_window_titled(workbench_title));
  }

  void two_quick_calls_of_open_workbench() {
    QVERIFY(configure(ready(503, "{}")));
    QVERIFY(start_client());
    QTRY_VERIFY_WITH_TIMEOUT(!text_of(rig_->startup(), finished_attempt).isEmpty(), 30000);
    QVERIFY(configure(ready(503, "{}", {{"delay_ms", 1500}})));
    const QString both = text_of(
        rig_->startup(),
        QStringLiteral("Promise.allSettled([__XHS_INVOKE__('open_workbench'), __XHS_INVOKE__('open_workbench')])"
                       ".then(r => r.map(x => x.reason || x.status).join('|'))"));
    QCOMPARE(both, QStringLiteral("服务正在升级或暂时不可用，请稍后重试。|正在连接，请稍候。"));
    QCOMPARE(text_of(rig_->startup(), "__XHS_INVOKE__('open_workbench').catch(e => e)"),
             QStringLiteral("服务正在升级或暂时不可用，请稍后重试。"));
  }
};

#else

class TestWorkbenchStart : public QObject {
  Q_OBJECT
 private slots:
  void needs_the_stand_in_service() { QSKIP("build with scripts/test.sh to point the client at the stand-in service"); }
};

#endif

QTEST_MAIN(TestWorkbenchStart)
#include "tst_workbench_start.moc"
