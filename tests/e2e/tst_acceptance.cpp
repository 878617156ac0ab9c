// The installer acceptance mode as an installer's harness runs it: two environment variables in,
// a result file and an exit code out.
#include <QtTest>

#include "support/client_run.h"
#include "support/page_helpers.h"
#include "support/wait_until.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

class TestAcceptance : public QObject {
  Q_OBJECT

 private slots:
  void every_scenario_passes_data() {
    QTest::addColumn<QString>("scenario");
    QTest::addColumn<int>("attempts");
    QTest::newRow("bootstrap") << "bootstrap" << 0;
    QTest::newRow("offline") << "offline" << 1;
    QTest::newRow("retry") << "retry" << 2;
    QTest::newRow("load-timeout") << "load-timeout" << 1;
  }
  void every_scenario_passes() {
    QFETCH(QString, scenario);
    QFETCH(int, attempts);
    ClientRun client(QStringLiteral(TESSIVO_CLIENT_PATH));
    const QString result = client.data_dir() + QStringLiteral("/result.json");
    QFile stale(result);  // an old result is replaced
    QVERIFY(stale.open(QIODevice::WriteOnly));
    stale.write(QByteArray(4096, 'x'));
    stale.close();
    client.set_env(QStringLiteral("XHS_DESKTOP_SMOKE_SCENARIO"), scenario);
    client.set_env(QStringLiteral("XHS_DESKTOP_SMOKE_RESULT_FILE"), result);
    QVERIFY(client.start());
    const auto code = client.wait_for_exit(40s);
    QVERIFY2(code, qPrintable(client.diagnostics()));
    QCOMPARE(*code, 0);
    QFile file(result);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(
        file.readAll(),
        QStringLiteral(R"({"version":"1.0.21","scenario":"%1","content_ready":true,"attempts":%2,"network_xhs":false})")
            .arg(scenario)
            .arg(attempts)
            .toUtf8());
  }

  void a_result_that_cannot_be_written_keeps_the_client_running_data() {
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("message");
    QTest::newRow("no result path") << false << "缺少安装包验收结果路径。";
    QTest::newRow("folder missing") << true << "无法写入验收结果。";
  }
  void a_result_that_cannot_be_written_keeps_the_client_running() {
    QFETCH(bool, set);
    QFETCH(QString, message);
    ClientRun client(QStringLiteral(TESSIVO_CLIENT_PATH));
    client.set_env(QStringLiteral("XHS_DESKTOP_SMOKE_SCENARIO"), QStringLiteral("bootstrap"));
    if (set)
      client.set_env(QStringLiteral("XHS_DESKTOP_SMOKE_RESULT_FILE"), client.data_dir() + "/missing/result.json");
    QVERIFY(client.start());
    auto page = client.wait_for_page([](const QUrl &url) { return url.scheme() == QLatin1String("tessivo"); });
    QVERIFY(page);
    QTRY_COMPARE_WITH_TIMEOUT(text_of(*page, "document.getElementById('error').textContent"), message, 10000);
    QCOMPARE(text_of(*page, "document.getElementById('title').textContent"), QStringLiteral("工作台暂时无法连接"));
    QVERIFY(client.is_running());
    QVERIFY(!QFile::exists(client.data_dir() + "/missing/result.json"));
    // A harness sees no page (a release build has no remote debugging): the log says why it waits.
    QVERIFY2(wait_until(
                 [&] {
                   return QString::fromUtf8(client.stderr_data())
                       .contains(QStringLiteral("安装包验收未写入结果，客户端继续运行: ") + message);
                 },
                 5s),
             qPrintable(client.diagnostics()));
  }

  void a_scenario_in_another_letter_case_means_normal_mode() {
    ClientRun client(QStringLiteral(TESSIVO_CLIENT_PATH));
    client.set_env(QStringLiteral("XHS_DESKTOP_SMOKE_SCENARIO"), QStringLiteral("Retry"));
    client.set_env(QStringLiteral("XHS_DESKTOP_SMOKE_RESULT_FILE"), client.data_dir() + "/result.json");
    QVERIFY(client.start());
    auto page = client.wait_for_page([](const QUrl &url) { return url.scheme() == QLatin1String("tessivo"); });
    QVERIFY(page);
    QCOMPARE(page->evaluate(QStringLiteral("window.__XHS_SMOKE_SCENARIO__")).value, QJsonValue(QJsonValue::Null));
    // A normal start: it connects to the service (none answers here) and reports nothing.
    QTRY_COMPARE_WITH_TIMEOUT(text_of(*page, "document.getElementById('error').textContent"),
                              QStringLiteral("暂时无法安全连接服务，请检查网络、代理或系统时间后重试。"), 30000);
    QCOMPARE(text_of(*page,
                     "__XHS_INVOKE__('report_desktop_startup', {scenario: 'Retry', contentReady: true, attempts: "
                     "1}).catch(e => e)"),
             QStringLiteral("该命令仅用于隔离的安装包验收。"));
    QVERIFY(client.is_running());
    QVERIFY(!QFile::exists(client.data_dir() + "/result.json"));
  }

  void account_commands_refuse_before_checking_their_arguments() {
    ClientRun client(QStringLiteral(TESSIVO_CLIENT_PATH));
    client.set_env(QStringLiteral("XHS_DESKTOP_SMOKE_SCENARIO"), QStringLiteral("load-timeout"));
    QVERIFY(client.start());
    auto page = client.wait_for_page([](const QUrl &url) { return url.scheme() == QLatin1String("tessivo"); });
    QVERIFY(page);
    const QString call = QStringLiteral("__XHS_INVOKE__(%1, %2).then(() => 'ok', e => e)");
    QCOMPARE(text_of(*page, call.arg("'start_local_worker'", "{nodeToken: 'short'}")),
             QStringLiteral("隔离验收不会运行实际客户的采集任务"));
    QCOMPARE(text_of(*page, call.arg("'start_camoufox_login'", "{}")),
             QStringLiteral("隔离验收不会启动小红书扫码或业务操作"));
    QCOMPARE(text_of(*page, call.arg("'read_local_reference'", "{referenceText: '', localProfileId: 'x'}")),
             QStringLiteral("隔离验收不会读取实际小红书作品"));
    QCOMPARE(text_of(*page, call.arg("'delete_local_account_profile'", "{localProfileId: '/'}")),
             QStringLiteral("隔离验收不会访问或删除实际账号档案"));
  }
};

QTEST_MAIN(TestAcceptance)
#include "tst_acceptance.moc"
