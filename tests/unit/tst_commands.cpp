// Command dispatch, the access rule, argument decoding and the acceptance report.
#include <QtTest>

#include "app/command_table.h"
#include "build_config.h"
#include "command_app.h"
#include "core/arg_reader.h"

using namespace tessivo;
using platform::Caller;
using platform::CommandCall;
using platform::Reply;

namespace {

struct Answer {
  bool answered = false;
  bool ok = false;
  QString payload;
};

Reply capture(Answer &answer) {
  return Reply([&answer](bool ok, const QString &payload) { answer = {true, ok, payload}; });
}

const Caller startup_page{QStringLiteral("startup"), QUrl(QStringLiteral("tessivo://localhost/index.html"))};

struct Harness : test::CommandApp {
  Harness() { shell.create_window({.label = QStringLiteral("startup"), .content = *startup_page.url}); }

  Answer call(const QString &name, const QByteArray &args, const Caller &caller = startup_page) {
    Answer answer;
    app::handle_command(features, CommandCall{name, args, caller}, capture(answer));
    return answer;
  }
};

QString arg_error(const char *key, const QString &reason) {
  return QStringLiteral("invalid args `%1` for command `report_desktop_startup`: %2").arg(QLatin1String(key), reason);
}

}  // namespace

class TestCommands : public QObject {
  Q_OBJECT

 private slots:
  void init() {
    qunsetenv("XHS_DESKTOP_SMOKE_SCENARIO");
    qunsetenv("XHS_DESKTOP_SMOKE_RESULT_FILE");
  }

  void dispatch_by_exact_name_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("payload");
    const QString info =
        QStringLiteral(R"({"version":"1.0.21","worker_protocol":3,"publish_adapter":2,"platform":"linux"})");
    QTest::newRow("runtime info") << "desktop_runtime_info" << true << info;
    QTest::newRow("misspelled") << "desktop_runtime_inf" << false << "command desktop_runtime_inf not found";
    QTest::newRow("other case") << "Desktop_Runtime_Info" << false << "command Desktop_Runtime_Info not found";
    QTest::newRow("trailing space") << "desktop_runtime_info " << false << "command desktop_runtime_info  not found";
    QTest::newRow("empty") << "" << false << "command  not found";
  }
  void dispatch_by_exact_name() {
    QFETCH(QString, name);
    QFETCH(bool, ok);
    QFETCH(QString, payload);
    Harness h;
    // Whatever the arguments, a command that takes none ignores them.
    const Answer answer = h.call(name, R"([1,{"x":null}])");
    QVERIFY(answer.answered);
    QCOMPARE(answer.ok, ok);
    QCOMPARE(answer.payload, payload);
  }

  void access_rule_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    const QString service = QString::fromUtf8(build::service_origin.data(), qsizetype(build::service_origin.size()));
    const QString host = QString::fromUtf8(build::service_host.data(), qsizetype(build::service_host.size()));
    QTest::newRow("startup page") << "startup"
                                  << "tessivo://localhost/index.html" << true;
    QTest::newRow("isolated test page") << "main"
                                        << "tessivo://localhost/blank-test.html" << true;
    QTest::newRow("workbench") << "main" << service + "/app/" << true;
    QTest::newRow("service host, other port") << "main"
                                              << "https://" + host + ":1/app/" << true;
    QTest::newRow("service in post viewer") << "post_viewer" << service + "/app/" << false;
    QTest::newRow("service in startup window") << "startup" << service + "/app/" << false;
    QTest::newRow("outside page in workbench") << "main"
                                               << "https://example.com/" << false;
    QTest::newRow("http service") << "main"
                                  << "http://" + host + "/app/" << false;
    QTest::newRow("lookalike host") << "main"
                                    << "https://" + host + ".example.com/" << false;
    QTest::newRow("other asset host") << "startup"
                                      << "tessivo://evil/index.html" << false;
  }
  void access_rule() {
    QFETCH(QString, label);
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QCOMPARE(app::remote_command_access(label, QUrl(address)), allowed);
  }

  void argument_errors_data() {
    QTest::addColumn<QByteArray>("args");
    QTest::addColumn<QString>("message");
    const QString refused = QStringLiteral("该命令仅用于隔离的安装包验收。");
    QTest::newRow("well formed") << QByteArray(R"({"scenario":"bootstrap","contentReady":true,"attempts":0,"x":1})")
                                 << refused;
    QTest::newRow("largest u32") << QByteArray(R"({"scenario":"s","contentReady":false,"attempts":4294967295})")
                                 << refused;
    QTest::newRow("missing first key") << QByteArray(R"({"contentReady":true,"attempts":"x"})")
                                       << arg_error("scenario",
                                                    "command report_desktop_startup missing required key scenario");
    QTest::newRow("not an object") << QByteArray("[1,2]")
                                   << arg_error("scenario",
                                                "command report_desktop_startup missing required key scenario");
    QTest::newRow("not JSON") << QByteArray("{")
                              << arg_error("scenario", "command report_desktop_startup missing required key scenario");
    QTest::newRow("null text") << QByteArray(R"({"scenario":null})")
                               << arg_error("scenario",
                                            "[json.exception.type_error.302] type must be string, but is null");
    QTest::newRow("string for boolean") << QByteArray(R"({"scenario":"s","contentReady":"true","attempts":1})")
                                        << arg_error(
                                               "contentReady",
                                               "[json.exception.type_error.302] type must be boolean, but is string");
    QTest::newRow("fraction") << QByteArray(R"({"scenario":"s","contentReady":true,"attempts":1.5})")
                              << arg_error("attempts",
                                           "[json.exception.type_error.302] type must be integer, but is number 1.5");
    QTest::newRow("string for number") << QByteArray(R"({"scenario":"s","contentReady":true,"attempts":"7"})")
                                       << arg_error(
                                              "attempts",
                                              "[json.exception.type_error.302] type must be number, but is string");
    QTest::newRow("negative unsigned")
        << QByteArray(R"({"scenario":"s","contentReady":true,"attempts":-1})")
        << arg_error("attempts",
                     "[json.exception.out_of_range.406] number -1 is out of range for unsigned 32-bit integer");
    QTest::newRow("above u32") << QByteArray(R"({"scenario":"s","contentReady":true,"attempts":4294967296})")
                               << arg_error("attempts",
                                            "[json.exception.out_of_range.406] number 4294967296 is out of range for "
                                            "unsigned 32-bit integer");
  }
  void argument_errors() {
    QFETCH(QByteArray, args);
    QFETCH(QString, message);
    Harness h;
    const Answer answer = h.call(QStringLiteral("report_desktop_startup"), args);
    QVERIFY(!answer.ok);
    QCOMPARE(answer.payload, message);
    QCOMPARE(h.exit_code, -1);
  }

  void hostile_argument_text_is_answered() {
    Harness h;
    const QByteArray deep = QByteArray(1000000, '[') + QByteArray(1000000, ']');
    const QByteArray deep_member =
        "{\"scenario\":" + QByteArray(1000000, '{').replace("{", "{\"a\":") + "1" + QByteArray(1000000, '}') + "}";
    for (const QByteArray &args : {deep, deep_member, QByteArray("\xff\xfe{"), QByteArray()}) {
      const Answer answer = h.call(QStringLiteral("report_desktop_startup"), args);
      QVERIFY(answer.answered && !answer.ok);
      QVERIFY2(answer.payload.startsWith(QStringLiteral("invalid args `")), qPrintable(answer.payload.left(200)));
    }
  }

  // Integer kinds the commands of later features decode.
  void integer_kinds_data() {
    QTest::addColumn<QByteArray>("args");
    QTest::addColumn<QString>("i64");  // value, "none", or the reason of the error
    QTest::addColumn<QString>("u64");
    QTest::newRow("absent") << QByteArray("{}") << "none"
                            << "command c missing required key n";
    QTest::newRow("null") << QByteArray(R"({"n":null})") << "none"
                          << "[json.exception.type_error.302] type must be number, but is null";
    QTest::newRow("negative")
        << QByteArray(R"({"n":-5})") << "-5"
        << "[json.exception.out_of_range.406] number -5 is out of range for unsigned 64-bit integer";
    QTest::newRow("i64 max") << QByteArray(R"({"n":9223372036854775807})") << "9223372036854775807"
                             << "9223372036854775807";
    QTest::newRow("above i64")
        << QByteArray(R"({"n":9223372036854775808})")
        << "[json.exception.out_of_range.406] number 9223372036854775808 is out of range for signed 64-bit integer"
        << "9223372036854775808";
    QTest::newRow("u64 max") << QByteArray(R"({"n":18446744073709551615})")
                             << "[json.exception.out_of_range.406] number 18446744073709551615 is out of range for "
                                "signed 64-bit integer"
                             << "18446744073709551615";
    QTest::newRow("above u64")
        << QByteArray(R"({"n":18446744073709551616})")
        << "[json.exception.type_error.302] type must be integer, but is number 1.8446744073709552e+19"
        << "[json.exception.type_error.302] type must be integer, but is number 1.8446744073709552e+19";
    QTest::newRow("integral fraction") << QByteArray(R"({"n":2.0})")
                                       << "[json.exception.type_error.302] type must be integer, but is number 2.0"
                                       << "[json.exception.type_error.302] type must be integer, but is number 2.0";
    QTest::newRow("boolean") << QByteArray(R"({"n":true})")
                             << "[json.exception.type_error.302] type must be number, but is boolean"
                             << "[json.exception.type_error.302] type must be number, but is boolean";
  }
  void integer_kinds() {
    QFETCH(QByteArray, args);
    QFETCH(QString, i64);
    QFETCH(QString, u64);
    const auto outcome = [](const core::ArgReader &reader, const QString &value) {
      const QString prefix = QStringLiteral("invalid args `n` for command `c`: ");
      return reader.error() ? reader.error()->mid(prefix.size()) : value;
    };
    core::ArgReader signed_reader(args, QStringLiteral("c"));
    const auto signed_value = signed_reader.optional_i64("n");
    QCOMPARE(outcome(signed_reader, signed_value ? QString::number(*signed_value) : QStringLiteral("none")), i64);
    core::ArgReader unsigned_reader(args, QStringLiteral("c"));
    const auto unsigned_value = unsigned_reader.u64("n");
    QCOMPARE(outcome(unsigned_reader, QString::number(unsigned_value)), u64);
  }

  void acceptance_report_data() {
    QTest::addColumn<QString>("scenario_env");
    QTest::addColumn<QString>("scenario_arg");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("content_ready");
    QTest::addColumn<bool>("window_visible");
    QTest::addColumn<QString>("result");  // "file", "none", or "bad" (a folder that does not exist)
    QTest::addColumn<int>("exit_code");
    QTest::addColumn<QString>("rejection");
    const QString refused = QStringLiteral("该命令仅用于隔离的安装包验收。");
    QTest::newRow("passes") << "retry"
                            << "retry"
                            << "startup" << true << true << "file" << 0 << QString();
    QTest::newRow("content not ready") << "retry"
                                       << "retry"
                                       << "startup" << false << true << "file" << 1 << QString();
    QTest::newRow("hidden to the tray") << "bootstrap"
                                        << "bootstrap"
                                        << "startup" << true << false << "file" << 1 << QString();
    QTest::newRow("no result path") << "offline"
                                    << "offline"
                                    << "startup" << true << true << "none" << -1 << "缺少安装包验收结果路径。";
    QTest::newRow("unwritable result") << "offline"
                                       << "offline"
                                       << "startup" << true << true << "bad" << -1 << "无法写入验收结果。";
    QTest::newRow("other scenario") << "retry"
                                    << "offline"
                                    << "startup" << true << true << "file" << -1 << refused;
    QTest::newRow("no acceptance mode") << ""
                                        << "retry"
                                        << "startup" << true << true << "file" << -1 << refused;
    QTest::newRow("from the workbench") << "retry"
                                        << "retry"
                                        << "main" << true << true << "file" << -1 << refused;
  }
  void acceptance_report() {
    QFETCH(QString, scenario_env);
    QFETCH(QString, scenario_arg);
    QFETCH(QString, label);
    QFETCH(bool, content_ready);
    QFETCH(bool, window_visible);
    QFETCH(QString, result);
    QFETCH(int, exit_code);
    QFETCH(QString, rejection);

    QTemporaryDir dir;
    const QString path = dir.filePath(result == QLatin1String("bad") ? "missing/result.json" : "result.json");
    if (!scenario_env.isEmpty()) qputenv("XHS_DESKTOP_SMOKE_SCENARIO", scenario_env.toUtf8());
    if (result != QLatin1String("none")) qputenv("XHS_DESKTOP_SMOKE_RESULT_FILE", path.toUtf8());

    Harness h;
    h.shell.fake(QStringLiteral("startup"))->visible = window_visible;
    const QByteArray args = QStringLiteral(R"({"scenario":"%1","contentReady":%2,"attempts":2})")
                                .arg(scenario_arg, content_ready ? "true" : "false")
                                .toUtf8();
    const Answer answer = h.call(QStringLiteral("report_desktop_startup"), args, Caller{label, startup_page.url});

    QCOMPARE(h.exit_code, exit_code);
    QCOMPARE(h.tray_removed, exit_code != -1);
    if (!rejection.isEmpty()) {
      QVERIFY(answer.answered && !answer.ok);
      QCOMPARE(answer.payload, rejection);
    }
    QFile written(path);
    QCOMPARE(written.exists(), exit_code == 0);
    if (exit_code == 0) {
      QVERIFY(written.open(QIODevice::ReadOnly));
      QCOMPARE(written.readAll(),
               QByteArray(
                   R"({"version":"1.0.21","scenario":"retry","content_ready":true,"attempts":2,"network_xhs":false})"));
    }
  }
};

QTEST_GUILESS_MAIN(TestCommands)
#include "tst_commands.moc"
