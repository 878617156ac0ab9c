// What a desktop user expects of the real client itself: --version and --help without a display,
// a diagnostic log in the data folder that never holds a secret, the refusals in it when support
// asks for them, and, on a desktop without a notification area, a last window whose close ends
// the client.
#include <QtTest>

#include <qtwebenginecoreglobal.h>
#include <sys/stat.h>
#include <QSystemTrayIcon>

#include "links/messages.h"
#include "local/messages.h"
#include "startup/messages.h"
#include "support/desktop_windows.h"
#include "support/page_helpers.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

namespace {

QString log_path(const ClientRun &client) {
  return client.xdg_data_home() + QStringLiteral("/com.brennick.tessivo/logs/tessivo.log");
}

#ifdef TESSIVO_STANDIN_SCRIPT

QString read_text(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

int mode_of(const QString &path) {
  struct stat status {};
  return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

#endif

}  // namespace

class TestDesktopUser : public QObject {
  Q_OBJECT

 private slots:
  void version_and_help_need_no_display_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("help");
    QTest::newRow("version") << QStringList{"--version"} << false;
    QTest::newRow("version after an engine option") << QStringList{"--remote-debugging-port=0", "--version"} << false;
    QTest::newRow("help") << QStringList{"--help"} << true;
    QTest::newRow("short help") << QStringList{"-h"} << true;
  }
  void version_and_help_need_no_display() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, help);
    ClientRun client(QStringLiteral(TESSIVO_CLIENT_PATH), arguments);
    // With no display at all, building the application would end the process with an error.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
      client.unset_env(QString::fromLatin1(name));
    QVERIFY(client.start());
    const auto code = client.wait_for_exit(10s);
    QVERIFY2(code, "the client kept running");
    QCOMPARE(*code, 0);
    const QString out = QString::fromUtf8(client.stdout_data());
    if (!help) {
      // The engine this process loads is the one the client loads: both take the same libraries.
      QCOMPARE(out, QStringLiteral("Tessivo " TESSIVO_PROJECT_VERSION "\nQt %1, Chromium %2\n")
                        .arg(QString::fromLatin1(qVersion()), QString::fromLatin1(qWebEngineChromiumVersion())));
    } else {
      for (const QString &expected :
           {QStringLiteral("Tessivo " TESSIVO_PROJECT_VERSION), QStringLiteral("XHS_DESKTOP_SMOKE_SCENARIO"),
            QStringLiteral("XHS_DESKTOP_SMOKE_RESULT_FILE"), QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
            QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("QTWEBENGINE_REMOTE_DEBUGGING"),
            QStringLiteral("--autostart"), QStringLiteral("--debug-log"),
            client.xdg_data_home() + QStringLiteral("/com.brennick.tessivo\n"), log_path(client) + u'\n'})
        QVERIFY2(out.contains(expected), qPrintable(expected + QStringLiteral(" is missing from:\n") + out));
    }
    QCOMPARE(client.stderr_data(), QByteArray());
    // Nothing was built: not even the data folder or the log.
    QVERIFY(!QFileInfo::exists(client.xdg_data_home() + QStringLiteral("/com.brennick.tessivo")));
  }

#ifdef TESSIVO_STANDIN_SCRIPT
  // What --version names is what the pages get: the test stages on each Qt rest on it.
  void pages_run_on_the_engine_the_client_names() {
    ClientRun version(QStringLiteral(TESSIVO_CLIENT_PATH), {QStringLiteral("--version")});
    QVERIFY(version.start());
    QVERIFY(version.wait_for_exit(10s));
    const QString engine = QString::fromUtf8(version.stdout_data()).section(u'\n', 1, 1);
    const QString chromium = engine.section(QStringLiteral("Chromium "), 1);
    QVERIFY2(!chromium.isEmpty(), qPrintable(engine));

    auto rig = make_standin_rig();
    QVERIFY(rig->start_service());
    rig->install();
    QVERIFY2(rig->start(true), qPrintable(rig->client().diagnostics()));
    const QString agent = text_of(rig->workbench(), QStringLiteral("navigator.userAgent"));
    QVERIFY2(agent.contains(QStringLiteral(" Chrome/") + chromium + u' '), qPrintable(agent));
    qInfo("the client and its pages run on %s", qPrintable(engine));
  }

  // A login and a worker whose helpers print secrets into the lines the client quotes: the log
  // has every diagnostic line and the page's console, and neither the node token nor the
  // login's cookies, nor do the standard streams.
  void the_log_keeps_diagnostics_but_no_secret() {
    auto rig = make_standin_rig();
    QVERIFY(rig->start_service());
    rig->install();
    const QString token = QStringLiteral("node-token/of+the-log-test-0001");
    QVERIFY(rig->plan(
        {{"login", QJsonArray{step("err", "Cookie: a1=LOGIN-SECRET-A; web_session=LOGIN-SECRET-B"),
                              step("out", R"({"cookie":"web_session=LOGIN-SECRET-C","step":2})"),
                              step("event", QJsonObject{{"event", "success"}, {"local_profile_id", "p-0001x"}})}},
         {"worker", QJsonArray{step("err", "starting with " + token), step("err", "XHS_NODE_TOKEN=" + token),
                               step("err", "worker ready"), step("hang", true)}}}));
    QVERIFY2(rig->start(true), qPrintable(rig->client().diagnostics()));
    DevToolsPage &page = rig->workbench();
    const QString log = log_path(rig->client());

    const QString id = text_of(page, QStringLiteral("__XHS_INVOKE__('start_camoufox_login')"));
    QVERIFY2(id.startsWith(QStringLiteral("login-")), qPrintable(id));
    QCOMPARE(
        invoke(page, QStringLiteral("start_local_worker"), QStringLiteral("{nodeToken: %1}").arg(js_string(token))),
        QStringLiteral("ok:\"started\""));
    // The token in the forms a page may give it; a secret deep in a credential's JSON value; a
    // message that would start a line of its own and clear a terminal.
    page.evaluate(QStringLiteral("console.warn('page forms: ' + encodeURIComponent(%1) + ' ' + JSON.stringify([%1]) +"
                                 " ' ' + JSON.stringify({token: {value: ['DEEP-SECRET']}}))")
                      .arg(js_string(token)));
    page.evaluate(
        QStringLiteral("console.warn('forged\\n2026-01-01T00:00:00.000 1 本地采集: a line of its own\\u001b[2J')"));
    page.evaluate(QStringLiteral("console.warn('from the page: ' + %1)").arg(js_string(token)));
    // The last line each side writes is the fence: the lines before it are in the log by then.
    QVERIFY2(wait_until(
                 [&] {
                   const QString text = read_text(log);
                   return text.contains(QStringLiteral("Camoufox 登录事件: success")) &&
                          text.contains(QStringLiteral("本地采集: worker ready")) &&
                          text.contains(QStringLiteral("from the page: "));
                 },
                 20s),
             qPrintable(read_text(log)));

    const QString text = read_text(log);
    for (const QString &line :
         {QStringLiteral("Camoufox: Cookie: [已隐藏]\n"),
          QStringLiteral("登录助手输出: {\"cookie\":\"[已隐藏]\",\"step\":2}\n"),
          QStringLiteral("本地采集: starting with [已隐藏]\n"), QStringLiteral("本地采集: XHS_NODE_TOKEN=[已隐藏]\n"),
          QStringLiteral("from the page: [已隐藏]"),
          QStringLiteral("page forms: [已隐藏] [\"[已隐藏]\"] {\"token\":[已隐藏]}"),
          QStringLiteral("forged\\n2026-01-01T00:00:00.000 1 本地采集: a line of its own\\u001b[2J")})
      QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral(" is missing from:\n") + text));
    // Each line carries its time and process.
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3} %1 Camoufox: ")
                                   .arg(rig->client().pid()),
                               QRegularExpression::MultilineOption)
                .match(text)
                .hasMatch());
    const QString streams = QString::fromUtf8(rig->client().stdout_data() + rig->client().stderr_data());
    QVERIFY(streams.contains(QStringLiteral("本地采集: XHS_NODE_TOKEN=[已隐藏]")));
    QVERIFY(!text.contains(QStringLiteral("\n2026-01-01T")));
    for (const QString &secret :
         {token, QStringLiteral("LOGIN-SECRET"), QStringLiteral("DEEP-SECRET"), QStringLiteral("node-token%2Fof")}) {
      QVERIFY2(!text.contains(secret), qPrintable(secret));
      QVERIFY2(!streams.contains(secret), qPrintable(secret));
    }
    QCOMPARE(mode_of(log), 0600);
    QCOMPARE(mode_of(QFileInfo(log).path()), 0700);
  }

  // Support's switch, or the toolkit's own rules: the log (and so the support bundle) tells why each
  // call, link and navigation was refused, naming the address but none of its secrets: not its
  // user and password, its query or fragment, nor a node token the page gave. Without either, not
  // one debug line.
  void refusals_reach_the_log_when_asked_for_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<bool>("written");
    QTest::newRow("--debug-log") << QStringList{QStringLiteral("--debug-log")} << QString() << true;
    QTest::newRow("QT_LOGGING_RULES") << QStringList() << QStringLiteral("tessivo.*.debug=true") << true;
    QTest::newRow("neither") << QStringList() << QString() << false;
  }
  void refusals_reach_the_log_when_asked_for() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, rules);
    QFETCH(bool, written);
    auto rig = make_standin_rig();
    QVERIFY(rig->start_service());
    ClientRun &client = rig->install();
    client.set_arguments(arguments);
    if (!rules.isEmpty()) client.set_env(QStringLiteral("QT_LOGGING_RULES"), rules);
    QVERIFY2(rig->start(true), qPrintable(client.diagnostics()));
    DevToolsPage &page = rig->workbench();
    const QString log = log_path(client);

    // Each refusal's line is written before its answer goes back to the page.
    const QString token = QStringLiteral("node-token-of-the-debug-lines-01");
    QCOMPARE(invoke(page, QStringLiteral("start_local_worker"),
                    QStringLiteral("{nodeToken: %1, serverUrl: 'https://lead:PASSWORD-SECRET@evil.example/node"
                                   "?key=QUERY-SECRET'}")
                        .arg(js_string(token))),
             QStringLiteral("err:") + tessivo::local::msg::not_the_service);
    QCOMPARE(
        invoke(page, QStringLiteral("open_external_action"),
               QStringLiteral("{url: 'https://evil.example/%1/page?ticket=QUERY-SECRET#FRAGMENT-SECRET'}").arg(token)),
        QStringLiteral("err:") + tessivo::links::msg::link_refused);
    QCOMPARE(invoke(page, QStringLiteral("open_workbench")),
             QStringLiteral("err:") + tessivo::startup::msg::not_from_startup_page);
    page.evaluate(QStringLiteral("location.href = 'https://evil.example/away?q=QUERY-SECRET'"));

    const QStringList expected{
        QStringLiteral("tessivo.local: start_local_worker refused: the server address https://evil.example/node?… "
                       "is not the service's\n"),
        QStringLiteral("tessivo.links: outside link https://evil.example/[已隐藏]/page?…#… refused: neither a payment "
                       "page, a post nor an image search\n"),
        QStringLiteral("tessivo.app: command open_workbench of window main, page %1/app/").arg(rig->origin()),
        QStringLiteral("refused by its caller rule: only the startup page in the window startup may call it\n"),
        QStringLiteral("tessivo.startup: workbench navigation to https://evil.example/away?… cancelled: not the "
                       "service, and not an allowed outside link: neither a payment page, a post nor an image "
                       "search\n")};
    if (written) {
      QVERIFY2(wait_until([&] { return read_text(log).contains(expected.last()); }, 10s), qPrintable(read_text(log)));
      const QString text = read_text(log);
      for (const QString &line : expected)
        QVERIFY2(text.contains(line), qPrintable(line + QStringLiteral(" is missing from:\n") + text));
      QVERIFY2(text.contains(QStringLiteral("tessivo.app: debug lines of tessivo.platform, tessivo.web, tessivo.core, "
                                            "tessivo.startup, tessivo.links, tessivo.acceptance, tessivo.local, "
                                            "tessivo.app\n")),
               qPrintable(text));
    }
    const QString text = read_text(log);
    const QString streams = QString::fromUtf8(client.stdout_data() + client.stderr_data());
    const QRegularExpression debug_line(QStringLiteral("^\\S+ \\d+ tessivo\\.[a-z]+: "),
                                        QRegularExpression::MultilineOption);
    QCOMPARE(text.contains(debug_line), written);
    QCOMPARE(streams.contains(QStringLiteral("tessivo.links: outside link")), written);
    for (const QString &secret : {token, QStringLiteral("PASSWORD-SECRET"), QStringLiteral("QUERY-SECRET"),
                                  QStringLiteral("FRAGMENT-SECRET")}) {
      QVERIFY2(!text.contains(secret), qPrintable(secret));
      QVERIFY2(!streams.contains(secret), qPrintable(secret));
    }
  }

  // The folders that hold the account profiles and the workbench's session are the user's alone,
  // also when an older copy left them open to others; so is the lock that names the process.
  void private_folders_stay_private() {
    auto rig = make_standin_rig();
    QVERIFY(rig->start_service());
    ClientRun &client = rig->install();
    const QString data = client.xdg_data_home() + QStringLiteral("/com.brennick.tessivo");
    for (const QString &folder : {data, data + QStringLiteral("/account-state"), data + QStringLiteral("/webview")}) {
      QVERIFY(QDir().mkpath(folder));
      QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                                                QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    }
    QVERIFY(rig->plan({{"remove", QJsonArray{}}}));
    QVERIFY2(rig->start(true), qPrintable(rig->client().diagnostics()));
    QCOMPARE(text_of(rig->workbench(),
                     "__XHS_INVOKE__('delete_local_account_profile', {localProfileId: "
                     "'abc_12xy'}).then(v => 'ok', e => e)"),
             QStringLiteral("ok"));
    QCOMPARE(mode_of(data), 0700);
    QCOMPARE(mode_of(data + QStringLiteral("/account-state")), 0700);
    QCOMPARE(mode_of(data + QStringLiteral("/webview")), 0700);
    QCOMPARE(mode_of(data + QStringLiteral("/tessivo.lock")), 0600);
  }

  // No tray host runs here, unlike in the tray test: the desktop has no notification area.
  void without_a_tray_closing_the_last_window_quits_data() {
    QTest::addColumn<bool>("workbench");
    QTest::newRow("startup window while the workbench loads") << false;
    QTest::newRow("workbench window with helpers running") << true;
  }
  void without_a_tray_closing_the_last_window_quits() {
    QFETCH(bool, workbench);
    if (QSystemTrayIcon::isSystemTrayAvailable()) QSKIP("this display has a notification area");
    auto rig = make_standin_rig();
    QVERIFY(rig->start_service());
    if (!workbench) QVERIFY(rig->service().configure({{"workbench", QJsonObject{{"report", "never"}}}}));
    rig->install();
    QVERIFY2(rig->start(workbench), qPrintable(rig->client().diagnostics()));

    QList<qint64> helpers;
    if (workbench) {
      QVERIFY(rig->plan({{"login", QJsonArray{step("spawn", QJsonObject{{"sleep_ms", 60000}}), step("hang", true)}},
                         {"worker", QJsonArray{step("hang", true)}}}));
      QVERIFY(text_of(rig->workbench(), "__XHS_INVOKE__('start_local_worker', {nodeToken: 'x'.repeat(20)})")
                  .contains("started"));
      QVERIFY(text_of(rig->workbench(), "__XHS_INVOKE__('start_camoufox_login')").startsWith("login-"));
      QVERIFY(wait_until(
          [&] {
            helpers.clear();
            for (const QJsonObject &line : rig->helper_log())
              if (line.contains("spawned") || line.contains("mode"))
                helpers << line.value(line.contains("spawned") ? "spawned" : "pid").toInteger();
            return helpers.size() == 3;  // the worker, the login and the login's own child
          },
          10s));
    }

    const QString title = workbench ? tessivo::startup::msg::workbench_title : tessivo::startup::msg::startup_title;
    unsigned long window = 0;
    QVERIFY(wait_until([&] { return (window = visible_window(title)) != 0; }, 10s));
    QVERIFY(ask_window_to_close(window));
    const auto code = rig->client().wait_for_exit(20s);
    QVERIFY2(code, "the client kept running");
    QCOMPARE(*code, 0);
    for (const qint64 pid : helpers) QTRY_VERIFY2(!process_alive(pid), qPrintable(QString::number(pid)));
  }
#endif
};

QTEST_MAIN(TestDesktopUser)
#include "tst_desktop_user.moc"
