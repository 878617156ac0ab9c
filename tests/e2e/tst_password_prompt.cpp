// A gateway in front of the service, or the proxy, asks for a password: the client asks the user
// in its own dialog, answered here from the keyboard through the X server as a user does, once for
// the run; a wrong answer is asked for again, a cancel ends on the failure screen, and the
// password reaches neither the log nor the client's output.
#include <QtTest>

#include "app/messages.h"
#include "startup/messages.h"
#include "support/desktop_windows.h"
#include "support/page_helpers.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

#ifdef TESSIVO_STANDIN_SCRIPT

namespace {

using tessivo::app::msg::password_title;
using tessivo::startup::msg::workbench_title;

// The stand-in's CONNECT proxy, beside the service's own port.
const quint16 proxy_port = quint16(TESSIVO_STANDIN_PORT + 1000);

// The startup page's error box text once its current attempt has ended ("" while it runs).
const QString finished_attempt =
    QStringLiteral("document.getElementById('retry').disabled ? '' : document.getElementById('error').textContent");

QJsonObject basic(const QString &user, const QString &password) {
  return {{"user", user}, {"password", password}};
}

// Waits for a password dialog other than `previous` and answers it from the keyboard: the user
// name, Tab, the password and Enter, or Escape when `user` is empty. The dialog's window, 0 when
// none came.
[[nodiscard]] unsigned long answer_prompt(const QString &user, const QString &password, unsigned long previous = 0) {
  unsigned long window = 0;
  if (!wait_until([&] { return (window = visible_window(password_title)) != 0 && window != previous; }, 30s)) return 0;
  if (!xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)})) return 0;
  if (user.isEmpty()) {
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
  } else {
    xdotool({QStringLiteral("type"), user});
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    xdotool({QStringLiteral("type"), password});
    xdotool({QStringLiteral("key"), QStringLiteral("Return")});
  }
  return window;
}

}  // namespace

class TestPasswordPrompt : public QObject {
  Q_OBJECT

  std::unique_ptr<WorkbenchRig> rig_;
  std::unique_ptr<DevToolsPage> workbench_;

  // The workbench page has reported ready and its window is shown.
  bool workbench_ready(std::chrono::milliseconds timeout = 30s) {
    if (!workbench_)
      workbench_ = rig_->client().wait_for_page(
          [&](const QUrl &url) { return url.toString().startsWith(rig_->origin() + "/app/"); }, timeout);
    return workbench_ &&
           wait_until(
               [&] {
                 return text_of(*workbench_, "!window.__reloading && window.__demo && window.__demo.reportResult") ==
                        QLatin1String("ok");
               },
               timeout) &&
           wait_until([] { return visible_window_titled(workbench_title); }, 5s);
  }

  // What the client wrote anywhere a user or support could read it.
  QString everything_written() {
    QFile log(rig_->client().xdg_data_home() + QStringLiteral("/com.brennick.tessivo/logs/tessivo.log"));
    (void)log.open(QIODevice::ReadOnly);
    return QString::fromUtf8(log.readAll() + rig_->client().stdout_data() + rig_->client().stderr_data());
  }

  void verify_secret_kept(const QString &user, const QString &password) {
    const QString written = everything_written();
    QVERIFY(!written.isEmpty());
    QVERIFY2(!written.contains(password), "the password was written");
    QVERIFY2(!written.contains(QString::fromLatin1((user + u':' + password).toUtf8().toBase64())),
             "the Authorization header was written");
  }

 private slots:
  void initTestCase() {
    rig_ = make_standin_rig(proxy_port);
    QVERIFY(rig_->start_service());
  }

  void cleanup() {
    workbench_.reset();
    rig_->stop_client();
    rig_->service().reset();
  }

  // The readiness check meets the gateway first and asks; the workbench's pages then get the kept
  // answer. Once the gateway refuses it (its password changed), the engine's next load asks again;
  // a cancel there leaves the page with the refusal, and the load's watchdog brings the startup
  // page back.
  void the_gateway_is_asked_for_once_and_again_when_it_refuses() {
    QVERIFY(rig_->service().configure({{"auth", basic("ann", "s3cret")}}));
    rig_->install();
    QVERIFY2(rig_->start(false), qPrintable(rig_->client().diagnostics()));
    const unsigned long first = answer_prompt(QStringLiteral("ann"), QStringLiteral("s3cret"));
    QVERIFY(first);
    QVERIFY2(workbench_ready(), qPrintable(rig_->client().diagnostics()));
    QVERIFY(!visible_window_titled(password_title));

    QVERIFY(rig_->service().configure({{"auth", basic("ann", "n3w-pass")}}));
    workbench_->evaluate(QStringLiteral("window.__reloading = true; location.reload(); 0"));
    const unsigned long second = answer_prompt(QStringLiteral("ann"), QStringLiteral("n3w-pass"), first);
    QVERIFY(second);
    QVERIFY2(workbench_ready(), qPrintable(rig_->client().diagnostics()));

    QVERIFY(rig_->service().configure({{"auth", basic("ann", "th1rd")}}));
    workbench_->evaluate(QStringLiteral("window.__reloading = true; location.reload(); 0"));
    QVERIFY(answer_prompt(QString(), QString(), second));
    QTRY_COMPARE_WITH_TIMEOUT(
        startup_error(rig_->startup()),
        QStringLiteral("工作台暂时未能加载，请检查网络后重试。账号档案仍保存在本机，不需要反复扫码。"), 40000);
    QVERIFY(!visible_window_titled(workbench_title));

    verify_secret_kept(QStringLiteral("ann"), QStringLiteral("s3cret"));
    verify_secret_kept(QStringLiteral("ann"), QStringLiteral("n3w-pass"));
  }

  void a_wrong_answer_is_asked_for_again() {
    QVERIFY(rig_->service().configure({{"auth", basic("ann", "s3cret")}}));
    rig_->install();
    QVERIFY2(rig_->start(false), qPrintable(rig_->client().diagnostics()));
    const unsigned long wrong = answer_prompt(QStringLiteral("ann"), QStringLiteral("guess"));
    QVERIFY(wrong);
    QVERIFY(answer_prompt(QStringLiteral("ann"), QStringLiteral("s3cret"), wrong));
    QVERIFY2(workbench_ready(), qPrintable(rig_->client().diagnostics()));
    verify_secret_kept(QStringLiteral("ann"), QStringLiteral("s3cret"));
  }

  // Cancelled, the check ends as the gateway's refusal does; the retry asks again.
  void cancel_leads_to_the_failure_screen() {
    QVERIFY(rig_->service().configure({{"auth", basic("ann", "s3cret")}}));
    rig_->install();
    QVERIFY2(rig_->start(false), qPrintable(rig_->client().diagnostics()));
    const unsigned long cancelled = answer_prompt(QString(), QString());
    QVERIFY(cancelled);
    QTRY_COMPARE_WITH_TIMEOUT(text_of(rig_->startup(), finished_attempt),
                              QStringLiteral("服务正在升级或暂时不可用，请稍后重试。"), 30000);
    rig_->startup().evaluate(QStringLiteral("document.getElementById('retry').click()"));
    QVERIFY(answer_prompt(QStringLiteral("ann"), QStringLiteral("s3cret"), cancelled));
    QVERIFY2(workbench_ready(), qPrintable(rig_->client().diagnostics()));
  }

  // The proxy the system settings name asks (407): asked once, for the check and the engine.
  void the_proxy_is_asked_for_its_password() {
    QVERIFY(rig_->service().configure({{"proxy_auth", basic("pat", "pr0xy-pw")}}));
    ClientRun &client = rig_->install();
    const QString proxy = QStringLiteral("http://127.0.0.1:%1").arg(proxy_port);
    client.set_env(QStringLiteral("https_proxy"), proxy);
    client.set_env(QStringLiteral("http_proxy"), proxy);
    client.set_env(QStringLiteral("no_proxy"), QString());
    // The engine on Linux takes no proxy from the environment (on Windows it follows the system's),
    // and never sends loopback through one unless told.
    client.set_env(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                   QStringLiteral("--proxy-server=%1 --proxy-bypass-list=<-loopback>").arg(proxy));
    QVERIFY2(rig_->start(false), qPrintable(rig_->client().diagnostics()));
    QVERIFY(answer_prompt(QStringLiteral("pat"), QStringLiteral("pr0xy-pw")));
    QVERIFY2(workbench_ready(), qPrintable(rig_->client().diagnostics()));
    QVERIFY(!visible_window_titled(password_title));
    int tunnels = 0;
    for (const QJsonValue &request : rig_->service().requests())
      if (request[QStringLiteral("method")] == QLatin1String("CONNECT")) ++tunnels;
    // The check's tunnel refused, then let through with the typed password; the engine's the
    // same with the kept one, without a second question.
    QVERIFY(tunnels >= 4);
    verify_secret_kept(QStringLiteral("pat"), QStringLiteral("pr0xy-pw"));
  }
};

#else

class TestPasswordPrompt : public QObject {
  Q_OBJECT
 private slots:
  void needs_the_stand_in_service() { QSKIP("build with scripts/test.sh to point the client at the stand-in service"); }
};

#endif

QTEST_MAIN(TestPasswordPrompt)
#include "tst_password_prompt.moc"
