// The real client from process start: its startup window and page, the bridge as pages see it,
// and a start that fails.
#include <QtTest>

#include "core/page_scripts.h"
#include "startup/load_protocol.h"
#include "startup/messages.h"
#include "support/client_run.h"
#include "support/page_helpers.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

namespace {

bool is_startup_page(const QUrl &url) {
  return url.toString() == QLatin1String("tessivo://localhost/index.html");
}

// The startup page's visible state, as one JSON text.
const QString screen_state = QStringLiteral(R"JS(
  JSON.stringify({
    title: document.getElementById('title').textContent,
    status: document.getElementById('status').textContent,
    error: document.getElementById('error').classList.contains('hidden') ? null : document.getElementById('error').textContent,
    retry: document.getElementById('retry').classList.contains('hidden') ? null : !document.getElementById('retry').disabled,
    download: !document.getElementById('download').classList.contains('hidden')
  }))JS");

QJsonObject state_of(DevToolsPage &page) {
  const EvalResult result = page.evaluate(screen_state);
  return QJsonDocument::fromJson(result.value.toString().toUtf8()).object();
}

}  // namespace

class TestClientStart : public QObject {
  Q_OBJECT

  std::unique_ptr<ClientRun> client_;
  std::unique_ptr<DevToolsPage> page_;

 private slots:
  void initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run under the test script, which provides an X display");
    client_ = std::make_unique<ClientRun>(QStringLiteral(TESSIVO_CLIENT_PATH));
    QVERIFY(client_->start());
    page_ = client_->wait_for_page(is_startup_page);
    QVERIFY2(page_, qPrintable(client_->diagnostics()));
  }
  void cleanupTestCase() {
    page_.reset();
    client_.reset();
  }

  void first_attempt_ends_on_the_general_failure_screen() {
    // No service answers in this test: the check finds no response, through the proxy or directly.
    QTRY_COMPARE_WITH_TIMEOUT(state_of(*page_).value("error").toString(),
                              QStringLiteral("暂时无法安全连接服务，请检查网络、代理或系统时间后重试。"), 30000);
    const QJsonObject state = state_of(*page_);
    QCOMPARE(state.value("title").toString(), QStringLiteral("工作台暂时无法连接"));
    QCOMPARE(state.value("status").toString(), QStringLiteral("请检查网络或稍后重试。"));
    QCOMPARE(state.value("retry").toBool(), true);
    QCOMPARE(state.value("download").toBool(), false);
    QCOMPARE(page_->evaluate(QStringLiteral("document.title")).value.toString(),
             QStringLiteral("Tessivo · 启动工作台"));

    QDir().mkpath(QStringLiteral(TESSIVO_ARTIFACT_DIR));
    QFile shot(QStringLiteral(TESSIVO_ARTIFACT_DIR "/startup-general-failure.png"));
    QVERIFY(shot.open(QIODevice::WriteOnly));
    shot.write(page_->screenshot_png());
  }

  void startup_window_geometry_and_title() {
    QCOMPARE(page_->evaluate(QStringLiteral("window.innerWidth + 'x' + window.innerHeight")).value.toString(),
             QStringLiteral("760x560"));
    const auto id = xdotool({QStringLiteral("search"), QStringLiteral("--name"),
                             QStringLiteral("^%1$").arg(tessivo::startup::msg::startup_title)});
    QVERIFY2(id && !id->isEmpty(), "no X window carries the startup window's title");
    const auto geometry = xdotool({QStringLiteral("getwindowgeometry"), id->section(QLatin1Char('\n'), 0, 0)});
    QVERIFY(geometry);
    const auto screen = xdotool({QStringLiteral("getdisplaygeometry")});
    QVERIFY(screen);
    const int screen_w = screen->section(QLatin1Char(' '), 0, 0).toInt();
    const int screen_h = screen->section(QLatin1Char(' '), 1, 1).toInt();
    const QString expected_position =
        QStringLiteral("Position: %1,%2").arg((screen_w - 760) / 2).arg((screen_h - 560) / 2);
    QVERIFY2(geometry->contains(expected_position), qPrintable(*geometry + " / expected " + expected_position));
    QVERIFY2(geometry->contains(QStringLiteral("Geometry: 760x560")), qPrintable(*geometry));
  }

  void bridge_answers_pages_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("args");
    QTest::addColumn<QString>("answer");
    const QString prefix = QStringLiteral("err:invalid args `attempts` for command `report_desktop_startup`: ");
    QTest::newRow("runtime info")
        << "desktop_runtime_info"
        << "{}"
        << R"(ok:{"version":"1.0.21","worker_protocol":3,"publish_adapter":2,"platform":"linux"})";
    QTest::newRow("runtime info, no args")
        << "desktop_runtime_info"
        << "undefined"
        << R"(ok:{"version":"1.0.21","worker_protocol":3,"publish_adapter":2,"platform":"linux"})";
    QTest::newRow("misspelled") << "desktop_runtime_infos"
                                << "{}"
                                << "err:command desktop_runtime_infos not found";
    QTest::newRow("missing key") << "report_desktop_startup"
                                 << "{scenario: 'retry', contentReady: true}"
                                 << "err:invalid args `attempts` for command `report_desktop_startup`: command "
                                    "report_desktop_startup missing required key attempts";
    QTest::newRow("fraction") << "report_desktop_startup"
                              << "{scenario: 'retry', contentReady: true, attempts: 1.5}"
                              << prefix + "[json.exception.type_error.302] type must be integer, but is number 1.5";
    QTest::newRow("string for number") << "report_desktop_startup"
                                       << "{scenario: 'retry', contentReady: true, attempts: '7'}"
                                       << prefix + "[json.exception.type_error.302] type must be number, but is string";
    QTest::newRow("negative unsigned")
        << "report_desktop_startup"
        << "{scenario: 'retry', contentReady: true, attempts: -1}"
        << prefix + "[json.exception.out_of_range.406] number -1 is out of range for unsigned 32-bit integer";
    QTest::newRow("outside acceptance mode") << "report_desktop_startup"
                                             << "{scenario: 'retry', contentReady: true, attempts: 1}"
                                             << "err:该命令仅用于隔离的安装包验收。";
    QTest::newRow("arguments that cannot be sent") << "desktop_runtime_info"
                                                   << "(() => { const a = {}; a.a = a; return a; })()"
                                                   << "err:Converting circular structure to JSON\n"
                                                      "    --> starting at object with constructor 'Object'\n"
                                                      "    --- property 'a' closes the circle";
  }
  void bridge_answers_pages() {
    QFETCH(QString, name);
    QFETCH(QString, args);
    QFETCH(QString, answer);
    QCOMPARE(invoke(*page_, name, args), answer);
  }

  void large_and_odd_calls_are_answered() {
    // A 16 MiB argument and a deeply nested one: answered, and the page still works afterwards.
    QCOMPARE(
        invoke(*page_, QStringLiteral("report_desktop_startup"), QStringLiteral("{scenario: 'x'.repeat(16 << 20)}")),
        QStringLiteral("err:invalid args `contentReady` for command `report_desktop_startup`: command "
                       "report_desktop_startup missing required key contentReady"));
    QCOMPARE(invoke(*page_, QStringLiteral("report_desktop_startup"),
                    QStringLiteral("{scenario: Array.from({length: 1000}).reduce(inner => ({inner}), 0)}")),
             QStringLiteral("err:invalid args `scenario` for command `report_desktop_startup`: "
                            "[json.exception.type_error.302] type must be string, but is object"));
    QVERIFY(invoke(*page_, QStringLiteral("desktop_runtime_info"), QStringLiteral("{}")).startsWith("ok:"));
  }

  void sub_frames_of_other_origins_reach_nothing() {
    const EvalResult result = page_->evaluate(QStringLiteral(R"JS(
      new Promise(resolve => {
        window.addEventListener('message', e => resolve(e.data), {once: true});
        const frame = document.createElement('iframe');
        frame.src = 'data:text/html,<script>' + encodeURIComponent(`
          let parentBridge;
          try { parentBridge = typeof parent.__XHS_INVOKE__; } catch (e) { parentBridge = 'blocked'; }
          parent.postMessage(JSON.stringify({own: typeof window.__XHS_INVOKE__, transport: typeof window.qt, parentBridge}), '*');
        `) + '</script>';
        document.body.appendChild(frame);
      }))JS"));
    QCOMPARE(result.value.toString(),
             QStringLiteral(R"({"own":"undefined","transport":"undefined","parentBridge":"blocked"})"));
  }

  void quoted_texts_evaluate_to_themselves() {
    QStringList cases = {QStringLiteral("\"'\\`${x}</script>"), QString(QChar(0x2028)) + QChar(0x2029) + "end",
                         QStringLiteral("扫码😀𝄞"), QString(QChar(0x7F)) + QChar(0xFEFF)};
    QString controls;
    for (char16_t c = 0; c < 0x20; ++c) controls += QChar(c);
    cases << controls;
    for (const QString &text : std::as_const(cases)) {
      const auto literal = tessivo::core::quote_script_string(text);
      QVERIFY(literal);
      QCOMPARE(page_->evaluate(*literal).value.toString(), text);
    }
  }

  void startup_screens_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("error");
    QTest::addColumn<bool>("retry");
    QTest::addColumn<bool>("download");
    const QString failed = QStringLiteral("工作台暂时无法连接");
    const QString check = QStringLiteral("请检查网络或稍后重试。");
    QTest::newRow("update") << "CLIENT_UPDATE_REQUIRED|1.0.21|1.2.0"
                            << "客户端需要更新"
                            << "当前版本 1.0.21，最低支持版本 1.2.0"
                            << "当前客户端版本已不兼容，请安装新版后继续使用。" << false << true;
    QTest::newRow("proxy") << "SYSTEM_PROXY_UNAVAILABLE" << failed << "服务可以直连，但系统代理连接失败。"
                           << "请启动代理软件，或在系统网络设置中关闭未使用的代理，然后重试。" << true << false;
    QTest::newRow("general") << "服务正在升级或暂时不可用，请稍后重试。" << failed << check
                             << "服务正在升级或暂时不可用，请稍后重试。" << true << false;
    QTest::newRow("empty") << "" << failed << check << "连接异常，请重试。" << true << false;
    QTest::newRow("two-part version") << "CLIENT_UPDATE_REQUIRED|1.0.21|1.2" << failed << check
                                      << "CLIENT_UPDATE_REQUIRED|1.0.21|1.2" << true << false;
    QTest::newRow("leading plus") << "CLIENT_UPDATE_REQUIRED|1.0.21|+1.2.0" << failed << check
                                  << "CLIENT_UPDATE_REQUIRED|1.0.21|+1.2.0" << true << false;
    QTest::newRow("text around the marker") << "x CLIENT_UPDATE_REQUIRED|1.0.21|1.2.0" << failed << check
                                            << "x CLIENT_UPDATE_REQUIRED|1.0.21|1.2.0" << true << false;
    QTest::newRow("proxy with trailing space")
        << "SYSTEM_PROXY_UNAVAILABLE " << failed << check << "SYSTEM_PROXY_UNAVAILABLE " << true << false;
    QTest::newRow("markup stays text") << "<b>x</b>" << failed << check << "<b>x</b>" << true << false;
  }
  void startup_screens() {
    QFETCH(QString, message);
    QFETCH(QString, title);
    QFETCH(QString, status);
    QFETCH(QString, error);
    QFETCH(bool, retry);
    QFETCH(bool, download);
    // The same script the client sends when a load fails.
    page_->evaluate(tessivo::startup::startup_error_script(message));
    const QJsonObject state = state_of(*page_);
    QCOMPARE(state.value("title").toString(), title);
    QCOMPARE(state.value("status").toString(), status);
    QCOMPARE(state.value("error").toString(), error);
    QCOMPARE(state.value("retry").isBool(), retry);
    if (retry) QCOMPARE(state.value("retry").toBool(), true);
    QCOMPARE(state.value("download").toBool(), download);
  }

  void a_start_that_cannot_create_its_window_fails_loudly() {
    ClientRun broken(QStringLiteral(TESSIVO_CLIENT_PATH));
    // The web profile's folder cannot be made where a file stands.
    QFile blocker(broken.data_dir() + QStringLiteral("/not-a-folder"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    broken.set_env(QStringLiteral("XDG_DATA_HOME"), blocker.fileName());
    QVERIFY(broken.start());
    const auto code = broken.wait_for_exit(30s);
    QVERIFY2(code, "the client kept running");
    QVERIFY(*code != 0);
    const QString err = QString::fromUtf8(broken.stderr_data());
    QVERIFY2(err.contains(QStringLiteral("创建Tessivo桌面客户端失败: 无法创建网页数据目录：")),
             qPrintable(err.right(400)));
  }
};

QTEST_MAIN(TestClientStart)
#include "tst_client_start.moc"
