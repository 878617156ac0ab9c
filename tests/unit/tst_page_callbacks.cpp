// Quoting texts into page scripts, and the scripts the client sends to its pages.
#include <QtTest>

#include "core/page_scripts.h"
#include "fake_shell.h"
#include "links/external_links.h"
#include "local/page_callbacks.h"
#include "startup/load_protocol.h"

using namespace tessivo;

namespace {

const QString unpaired = QString(QChar(0xD800)) + QStringLiteral("x");

QString all_controls() {
  QString text;
  for (char16_t c = 0; c < 0x20; ++c) text += QChar(c);
  return text + QChar(0x7F);
}

// Reads stderr written while `work` runs.
QByteArray stderr_of(const std::function<void()> &work) {
  QTemporaryFile file;
  if (!file.open()) return {};
  std::fflush(stderr);
  const int saved = dup(fileno(stderr));
  dup2(file.handle(), fileno(stderr));
  work();
  std::fflush(stderr);
  dup2(saved, fileno(stderr));
  close(saved);
  file.seek(0);
  return file.readAll();
}

}  // namespace

class TestPageCallbacks : public QObject {
  Q_OBJECT

 private slots:
  void quoting_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("literal");
    QTest::newRow("plain") << "abc"
                           << "\"abc\"";
    QTest::newRow("empty") << ""
                           << "\"\"";
    QTest::newRow("quote and backslash") << "a\"b\\c"
                                         << "\"a\\\"b\\\\c\"";
    QTest::newRow("short escapes") << "\b\t\n\f\r"
                                   << "\"\\b\\t\\n\\f\\r\"";
    QTest::newRow("other controls") << QString(QChar(0)) + QChar(0x1F) + QChar(0x0B) << "\"\\u0000\\u001f\\u000b\"";
    QTest::newRow("delete is copied") << QString(QChar(0x7F)) << QString("\"") + QChar(0x7F) + "\"";
    QTest::newRow("line separators") << QString(QChar(0x2028)) + QChar(0x2029)
                                     << QString("\"") + QChar(0x2028) + QChar(0x2029) + "\"";
    QTest::newRow("chinese and emoji") << "扫码登录😀"
                                       << "\"扫码登录😀\"";
    QTest::newRow("script breakout") << "</script><script>x()</script>"
                                     << "\"</script><script>x()</script>\"";
  }
  void quoting() {
    QFETCH(QString, text);
    QFETCH(QString, literal);
    const auto quoted = core::quote_script_string(text);
    QVERIFY(quoted);
    QCOMPARE(*quoted, literal);
    // A JSON reader gets the same text back.
    const auto parsed = QJsonDocument::fromJson(("[" + *quoted + "]").toUtf8());
    QCOMPARE(parsed.array().at(0).toString(), text);
  }

  void every_control_character_round_trips() {
    const auto quoted = core::quote_script_string(all_controls());
    QVERIFY(quoted);
    for (const QChar c : *quoted) QVERIFY2(c.unicode() >= 0x20, "a raw control character reached the literal");
    QCOMPARE(QJsonDocument::fromJson(("[" + *quoted + "]").toUtf8()).array().at(0).toString(), all_controls());
  }

  void unpaired_surrogates_cannot_be_quoted() {
    QVERIFY(!core::quote_script_string(unpaired));
    QVERIFY(!core::quote_script_string(QString(QChar(0xDC00))));
    QVERIFY(!core::quote_script_string(QString(QChar(0xD83D))));
  }

  void templates_take_literals_in_one_pass() {
    QCOMPARE(core::fill_script(u"f({}, {});", {QStringLiteral("\"{}\""), QStringLiteral("2")}), u"f(\"{}\", 2);");
  }

  void scripts_and_their_fallbacks_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("expected");
    QTest::newRow("startup error") << startup::startup_error_script(QStringLiteral("a\"b"))
                                   << "if(window.onNativeStartupError)window.onNativeStartupError(\"a\\\"b\");";
    QTest::newRow("startup error fallback")
        << startup::startup_error_script(unpaired)
        << "if(window.onNativeStartupError)window.onNativeStartupError(\"连接异常，请重试\");";
    QTest::newRow("viewer navigation") << links::post_viewer_navigation_script(QStringLiteral("https://x/"))
                                       << "window.location.href = \"https://x/\";";
    QTest::newRow("viewer navigation fallback")
        << links::post_viewer_navigation_script(unpaired) << "window.location.href = '';";
    QTest::newRow("viewer failure") << links::post_viewer_failure_script(QStringLiteral("boom"))
                                    << "window.alert(\"无法打开内置原帖窗口：boom\");";
    QTest::newRow("viewer failure fallback")
        << links::post_viewer_failure_script(unpaired) << "window.alert(\"无法打开内置原帖窗口\");";
    QTest::newRow("load id") << startup::load_id_script(18446744073709551615ull)
                             << "window.__XHS_LOAD_ID__=18446744073709551615;";
  }
  void scripts_and_their_fallbacks() {
    QFETCH(QString, script);
    QFETCH(QString, expected);
    QCOMPARE(script, expected);
  }

  void workbench_callbacks_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QString>("expected");
    QTest::newRow("progress") << 0
                              << "if (window.onNativeXhsLoginProgress) window.onNativeXhsLoginProgress(\"login-1-1\", "
                                 "\"正在\\\"启动\\\\\\n\");";
    QTest::newRow("error")
        << 1
        << "if (window.onNativeXhsLoginError) { window.onNativeXhsLoginError(\"login-1-1\", \"\"); } else { "
           "window.alert(\"扫码登录未完成\"); }";
    QTest::newRow("success without name, red id or account")
        << 2
        << "if (window.onNativeXhsLoginSuccess) window.onNativeXhsLoginSuccess(\"小红书账号\", null, \"login-1-1\", "
           "\"\", \"p-12345678\");";
    QTest::newRow("success with negative account")
        << 3
        << "if (window.onNativeXhsLoginSuccess) window.onNativeXhsLoginSuccess(\"\", -5, \"login-1-1\", \"r1\", "
           "\"p-12345678\");";
    QTest::newRow("worker status") << 4
                                   << "if (window.onNativeWorkerStatus) window.onNativeWorkerStatus(false, \"停\");";
  }
  void workbench_callbacks() {
    QFETCH(int, which);
    QFETCH(QString, expected);
    test::FakeShell shell;
    shell.create_window({.label = QStringLiteral("main")});
    const QString id = QStringLiteral("login-1-1");
    switch (which) {
      case 0:
        local::send_login_progress(shell, id, QStringLiteral("正在\"启动\\\n"));
        break;
      case 1:
        local::send_login_error(shell, id, unpaired);
        break;
      case 2:
        local::send_login_success(shell, std::nullopt, std::nullopt, id, std::nullopt, QStringLiteral("p-12345678"));
        break;
      case 3:
        local::send_login_success(shell, QString(), -5, id, QStringLiteral("r1"), QStringLiteral("p-12345678"));
        break;
      case 4:
        local::send_worker_status(shell, false, QStringLiteral("停"));
        break;
    }
    QCOMPARE(shell.fake(QStringLiteral("main"))->scripts, QStringList{expected});
  }

  void workbench_callbacks_are_dropped_quietly_without_a_workbench() {
    test::FakeShell shell;
    shell.create_window({.label = QStringLiteral("startup")});
    const QByteArray written = stderr_of([&] { local::send_worker_status(shell, true, QStringLiteral("x")); });
    QVERIFY(written.isEmpty());
    QVERIFY(shell.fake(QStringLiteral("startup"))->scripts.isEmpty());
  }

  // A workbench whose renderer has died takes none of the worker's many callbacks until the user
  // retries: one line says so, and one how many more went untold once the page takes them again.
  void a_workbench_that_takes_no_callbacks_is_reported_once_until_it_takes_them_again() {
    test::FakeShell shell;
    shell.create_window({.label = QStringLiteral("main")});
    test::FakeWindow &main = *shell.fake(QStringLiteral("main"));
    main.fail_operations = true;
    const auto statuses = [&](int count) {
      return QString::fromUtf8(stderr_of([&] {
        for (int i = 0; i < count; ++i) local::send_worker_status(shell, true, QStringLiteral("n%1").arg(i));
      }));
    };
    QCOMPARE(statuses(1000), QStringLiteral("向主窗口回传扫码状态失败: window is gone\n"));
    main.fail_operations = false;
    QCOMPARE(statuses(2), QStringLiteral("另有 999 次回传未能送达主窗口\n"));
    QCOMPARE(main.scripts.size(), 2);
  }

  void a_refused_workbench_evaluation_is_reported_on_stderr() {
    test::FakeShell shell;
    shell.create_window({.label = QStringLiteral("main")});
    shell.fake(QStringLiteral("main"))->fail_operations = true;
    const QByteArray written =
        stderr_of([&] { local::send_login_progress(shell, QStringLiteral("i"), QStringLiteral("m")); });
    QCOMPARE(QString::fromUtf8(written), QStringLiteral("向主窗口回传扫码状态失败: window is gone\n"));
  }
};

QTEST_GUILESS_MAIN(TestPageCallbacks)
#include "tst_page_callbacks.moc"
