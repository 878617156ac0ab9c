// A web application as it lives in the real client: it boots while its window is still hidden,
// its storage survives every way the client ends, navigations that bring no document leave it in
// place, and a dialog it leaves open holds up no helper.
#include <QtTest>

#include <QSystemTrayIcon>
#include <csignal>

#include "startup/messages.h"
#include "support/desktop_windows.h"
#include "support/page_helpers.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

#ifdef TESSIVO_STANDIN_SCRIPT

namespace {

using tessivo::startup::msg::workbench_title;

QString boot_page(const QString &plan) {
  QFile file(QFileInfo(QStringLiteral(TESSIVO_STANDIN_SCRIPT)).dir().filePath(QStringLiteral("app/boot.html")));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(file.readAll()).replace(QStringLiteral("timers=100,50;frame=1"), plan);
}

}  // namespace

class TestWebApplication : public QObject {
  Q_OBJECT

  std::unique_ptr<WorkbenchRig> rig_;

  bool serve_boot_page(const QString &plan) {
    const QString html = boot_page(plan);
    return !html.isEmpty() &&
           rig_->service().configure({{"pages", QJsonObject{{"/app/", QJsonObject{{"html", html}}}}}});
  }

  std::unique_ptr<DevToolsPage> workbench() {
    const QString app = rig_->origin() + QStringLiteral("/app/");
    return rig_->client().wait_for_page([app](const QUrl &url) { return url.toString().startsWith(app); });
  }

  // As the page would run it in a user's click: with the activation a click gives.
  static QString clicked(DevToolsPage &page, const QString &expression) {
    const CdpReply reply =
        page.call(QStringLiteral("Runtime.evaluate"),
                  {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}, {"userGesture", true}});
    return reply.result.value("result").toObject().value("value").toString();
  }

  // What the page's readText gives once it gives `expected`, or its last answer. The client owned
  // the clipboard (the page wrote it) and answers from its own copy until its X connection has
  // taken the news that xclip owns it now; on a busy machine that can come after the page's read.
  // A user pastes long after; the test waits for the news to arrive.
  static QString read_clipboard(DevToolsPage &page, const QString &expected) {
    QString pasted;
    wait_until(
        [&] {
          pasted = clicked(page, QStringLiteral("navigator.clipboard.readText().catch(e => 'err:' + e)"));
          return pasted == expected;
        },
        10s);
    return pasted;
  }

  static QString clipboard() {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    return xclip.waitForFinished(10000) ? QString::fromUtf8(xclip.readAllStandardOutput()) : QString();
  }

  static bool set_clipboard(const QString &text) {
    QProcess xclip;
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-i"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
    xclip.write(text.toUtf8());
    xclip.closeWriteChannel();
    return xclip.waitForFinished(10000) && xclip.exitCode() == 0;
  }

  QString boot_value(DevToolsPage &page, const QString &member) {
    return page.evaluate(QStringLiteral("window.__boot ? String(window.__boot.%1) : ''").arg(member)).value.toString();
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

  // What any browser gives a page, the service's pages in the workbench have: their exports and
  // the service's attachments land in the download folder, under names of their own; copy and
  // paste work; every permission request is answered. The startup page has none of it.
  void the_workbench_has_what_a_browser_gives_a_page() {
    QVERIFY(rig_->service().configure(
        {{"pages", QJsonObject{{"/app/export/orders",
                                QJsonObject{{"html", "id,name\n1,订单"},
                                            {"content_type", "text/csv"},
                                            {"headers", QJsonObject{{"Content-Disposition",
                                                                     "attachment; filename=\"orders.csv\""}}}}}}}}));
    rig_->install();
    QVERIFY(rig_->start(true));
    DevToolsPage &page = rig_->workbench();
    DevToolsPage &startup = rig_->startup();
    const QDir downloads(rig_->client().data_dir() + QStringLiteral("/Downloads"));
    const QString save = QStringLiteral(
        "(() => { for (const [name, text] of %1) { const a = document.createElement('a');"
        " a.href = URL.createObjectURL(new Blob([text], {type: 'text/csv'})); a.download = name;"
        " document.body.appendChild(a); a.click(); } return 0; })()");
    startup.evaluate(save.arg(QStringLiteral("[['startup.csv', 'no']]")));
    page.evaluate(save.arg(QStringLiteral("[['报表.csv', 'first'], ['报表.csv', 'second'], ['../con:?.csv', 'odd']]")));
    page.evaluate(QStringLiteral("location.href = location.origin + '/app/export/orders'; 0"));
    const auto files = [&] {
      QStringList names = downloads.entryList(QDir::Files | QDir::Hidden, QDir::Name);
      return names;
    };
    // Four files, none of them still being written: a download is written under a hidden name
    // (the client's part name, and before that, for a navigation's, the engine's own temporary
    // file) and renamed when complete.
    QVERIFY2(wait_until(
                 [&] {
                   const QStringList names = files();
                   return names.size() == 4 && names.filter(QRegularExpression(QStringLiteral("^\\."))).isEmpty();
                 },
                 20s),
             qPrintable(files().join(u' ')));
    const auto read = [&](const QString &name) {
      QFile file(downloads.filePath(name));
      return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QStringLiteral("<missing>");
    };
    QCOMPARE(QSet<QString>({read(QStringLiteral("报表.csv")), read(QStringLiteral("报表 (1).csv"))}),
             QSet<QString>({QStringLiteral("first"), QStringLiteral("second")}));
    QCOMPARE(read(QStringLiteral("orders.csv")), QStringLiteral("id,name\n1,订单"));
    // The odd name stays in the folder, with nothing a file system refuses and no hidden part.
    const QStringList odd = files().filter(QStringLiteral("con"));
    QCOMPARE(odd.size(), 1);
    QVERIFY2(!odd.first().contains(QRegularExpression(QStringLiteral("[:?/\\\\]"))) && !odd.first().startsWith(u'.'),
             qPrintable(odd.first()));
    QCOMPARE(read(odd.first()), QStringLiteral("odd"));
    // The attachment left the workbench where it was.
    QCOMPARE(page.url().path(), QStringLiteral("/app/"));

    // Copy and paste, as a copy button and a paste button do.
    QCOMPARE(
        clicked(page, QStringLiteral("navigator.clipboard.writeText('复制 42').then(() => 'ok', e => 'err:' + e)")),
        QStringLiteral("ok"));
    QCOMPARE(clipboard(), QStringLiteral("复制 42"));
    QVERIFY(set_clipboard(QStringLiteral("从别处复制")));
    QCOMPARE(read_clipboard(page, QStringLiteral("从别处复制")), QStringLiteral("从别处复制"));
    QVERIFY(
        clicked(startup, QStringLiteral("navigator.clipboard.writeText('startup').then(() => 'ok', e => 'err:' + e)"))
            .startsWith(QStringLiteral("err:")));
    QCOMPARE(clipboard(), QStringLiteral("从别处复制"));

    // Every request gets its answer at once; notifications are the service's alone.
    QCOMPARE(clicked(page, QStringLiteral("Notification.requestPermission()")), QStringLiteral("granted"));
    QCOMPARE(clicked(page, QStringLiteral("new Promise(r => { const n = new Notification('新线索', {body: '3 条'});"
                                          " n.onshow = () => r('shown'); n.onerror = () => r('error'); })")),
             QStringLiteral("shown"));
    QCOMPARE(clicked(page, QStringLiteral("new Promise(r => navigator.geolocation.getCurrentPosition("
                                          "() => r('located'), e => r('refused:' + e.code)))")),
             QStringLiteral("refused:1"));
    // Sharing the screen: refused, never left to wait (Qt 6.8 asks through its permission object).
    QCOMPARE(clicked(page, QStringLiteral("navigator.mediaDevices.getDisplayMedia({video: true})"
                                          ".then(() => 'shared', e => 'refused:' + e.name)")),
             QStringLiteral("refused:NotAllowedError"));
    QCOMPARE(clicked(startup, QStringLiteral("Notification.requestPermission()")), QStringLiteral("denied"));
    QVERIFY(!files().contains(QStringLiteral("startup.csv")));
    QCOMPARE(files().size(), 4);
  }

  // A frame of another origin in the workbench gets what a browser gives it, not what the
  // workbench may do: in a click of its own, no paste command and no reading of the clipboard, no
  // notifications, no download. The workbench's own frame reads the clipboard, but has no paste
  // command either.
  void a_frame_of_another_origin_gets_what_a_browser_gives_it() {
    // Its download goes first, in the user's click; once, since that download's own click bubbles
    // up to the document and would start it all over again.
    const QString frame_html = QStringLiteral(R"HTML(<!doctype html><meta charset="utf-8">
<body contenteditable style="margin:0;height:100vh">frame</body>
<script>
document.addEventListener('click', async () => {
  const a = document.createElement('a');
  a.href = URL.createObjectURL(new Blob(['frame'], {type: 'text/csv'}));
  a.download = 'frame.csv';
  document.body.appendChild(a);
  a.click();
  const answer = {};
  document.body.textContent = '';
  document.body.focus();
  answer.paste = document.execCommand('paste') + ':' + document.body.textContent;
  try { answer.read = 'read:' + await navigator.clipboard.readText(); } catch (e) { answer.read = e.name; }
  try { await navigator.clipboard.writeText('from the frame'); answer.write = 'written'; } catch (e) { answer.write = e.name; }
  answer.notification = await Notification.requestPermission();
  parent.postMessage(JSON.stringify(answer), '*');
}, {once: true});
</script>)HTML");
    QVERIFY(rig_->service().configure({{"pages", QJsonObject{{"/app/frame", QJsonObject{{"html", frame_html}}}}}}));
    rig_->install();
    QVERIFY(rig_->start(true));
    DevToolsPage &page = rig_->workbench();
    QVERIFY(wait_until([] { return visible_window_titled(workbench_title); }, 10s));
    // The same stand-in under the address of its certificate's other name: another origin.
    QUrl third_party(rig_->origin() + QStringLiteral("/app/frame"));
    third_party.setHost(QStringLiteral("127.0.0.1"));
    QCOMPARE(text_of(page, QStringLiteral(R"JS(
      new Promise(resolve => {
        window.__frame_answer = '';
        window.addEventListener('message', e => { window.__frame_answer = e.data; });
        const frame = document.createElement('iframe');
        frame.style = 'position:fixed;left:0;top:0;width:400px;height:300px;border:0;z-index:99999';
        frame.onload = () => resolve('loaded');
        frame.src = %1;
        document.body.appendChild(frame);
      }))JS")
                               .arg(js_string(third_party.toString()))),
             QStringLiteral("loaded"));
    QVERIFY(set_clipboard(QStringLiteral("口令 5521")));

    // A click inside the frame, as the user's mouse gives it.
    for (const char *type : {"mousePressed", "mouseReleased"})
      QVERIFY(page.call(QStringLiteral("Input.dispatchMouseEvent"),
                        {{"type", type}, {"x", 100}, {"y", 100}, {"button", "left"}, {"clickCount", 1}}, 5s)
                  .ok());
    QString answer;
    QVERIFY(
        wait_until([&] { return !(answer = text_of(page, QStringLiteral("window.__frame_answer"))).isEmpty(); }, 15s));
    const QJsonObject frame = QJsonDocument::fromJson(answer.toUtf8()).object();
    QCOMPARE(frame.value("paste").toString(), QStringLiteral("false:"));
    QCOMPARE(frame.value("read").toString(), QStringLiteral("NotAllowedError"));
    QCOMPARE(frame.value("write").toString(), QStringLiteral("NotAllowedError"));
    QCOMPARE(frame.value("notification").toString(), QStringLiteral("denied"));
    QCOMPARE(clipboard(), QStringLiteral("口令 5521"));

    // The workbench's own frame reads what the frame could not, without a paste command.
    QCOMPARE(read_clipboard(page, QStringLiteral("口令 5521")), QStringLiteral("口令 5521"));
    QCOMPARE(clicked(page, QStringLiteral("(() => { const box = document.createElement('textarea');"
                                          " document.body.appendChild(box); box.focus();"
                                          " return document.execCommand('paste') + ':' + box.value; })()")),
             QStringLiteral("false:"));

    // The frame's download, asked for before the workbench's own, never lands.
    const QDir downloads(rig_->client().data_dir() + QStringLiteral("/Downloads"));
    page.evaluate(
        QStringLiteral("(() => { const a = document.createElement('a');"
                       " a.href = URL.createObjectURL(new Blob(['fence'], {type: 'text/csv'}));"
                       " a.download = 'fence.csv'; document.body.appendChild(a); a.click(); return 0; })()"));
    QVERIFY(wait_until([&] { return downloads.exists(QStringLiteral("fence.csv")); }, 20s));
    QCOMPARE(downloads.entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("fence.csv")});
  }

  // Printing, as a browser gives it for any page: the page's window.print() brings the print dialog.
  void the_workbench_page_prints() {
    rig_->install();
    QVERIFY(rig_->start(true));
    QVERIFY(wait_until([] { return visible_window_titled(workbench_title); }, 10s));
    rig_->workbench().evaluate(QStringLiteral("setTimeout(() => window.print(), 0); 0"));
    QVERIFY(wait_until([] { return visible_window(QStringLiteral("打印")) != 0; }, 10s));
    QVERIFY(ask_window_to_close(visible_window(QStringLiteral("打印"))));
    QVERIFY(wait_until([] { return visible_window(QStringLiteral("打印")) == 0; }, 10s));
    // The page goes on once the dialog is gone.
    QCOMPARE(text_of(rig_->workbench(), QStringLiteral("'alive'")), QStringLiteral("alive"));
  }

  // A renderer that dies leaves no blank window: the workbench's load fails with its retry, the
  // startup page comes back as it was (and does not connect again on its own), and the retry
  // builds the workbench in a new renderer.
  void no_window_stays_blank_when_its_renderer_dies() {
    rig_->install();
    QVERIFY(rig_->start(true));
    const QString failed = QStringLiteral("页面资源或脚本未能正常加载，请重试。不会因此清除本机账号档案。");
    const QString app = rig_->origin() + QStringLiteral("/app/");
    const auto crash_the_workbench = [&] {
      auto workbench = rig_->client().wait_for_page([app](const QUrl &url) { return url.toString().startsWith(app); });
      if (!workbench) return false;
      workbench->call(QStringLiteral("Page.crash"), {}, 2s);
      return wait_until([&] { return startup_error(rig_->startup()) == failed; }, 15s) &&
             wait_until([] { return visible_window_titled(tessivo::startup::msg::connection_error_title); }, 5s) &&
             !visible_window_titled(workbench_title);
    };
    QVERIFY(crash_the_workbench());
    rig_->startup().evaluate(QStringLiteral("document.getElementById('retry').click(); 0"));
    QVERIFY(wait_until([] { return visible_window_titled(workbench_title); }, 20s));

    QVERIFY(crash_the_workbench());
    DevToolsPage &startup = rig_->startup();
    const int opens = rig_->service().paths().count(QStringLiteral("/app/"));
    startup.evaluate(QStringLiteral("window.__before_the_crash = true; 0"));
    startup.call(QStringLiteral("Page.crash"), {}, 2s);
    // It comes back as a page of its own, which the test finds anew.
    std::unique_ptr<DevToolsPage> revived;
    const auto shows_the_failure = [&] {
      revived = rig_->client().wait_for_page(
          [](const QUrl &url) { return url.toString() == QLatin1String("tessivo://localhost/index.html"); }, 2s);
      return revived &&
             text_of(*revived, QStringLiteral("window.__before_the_crash === undefined && "
                                              "!document.getElementById('error').classList.contains('hidden') && "
                                              "document.getElementById('error').textContent")) == failed;
    };
    QVERIFY(wait_until(shows_the_failure, 15s));
    QCOMPARE(rig_->service().paths().count(QStringLiteral("/app/")), opens);
    QCOMPARE(
        text_of(*revived, QStringLiteral("__XHS_INVOKE__('desktop_runtime_info').then(() => 'ok', e => 'err:' + e)")),
        QStringLiteral("ok"));
    // The page that came back is the whole startup page, and the next workbench has its bridge
    // (it reports ready through it). It did not when the dead page was reloaded in place.
    revived->evaluate(QStringLiteral("document.getElementById('retry').click(); 0"));
    QVERIFY(wait_until([] { return visible_window_titled(workbench_title); }, 20s));
  }

  // Through the X server, as the user's mouse and keyboard do it; the zoom is there at the next start.
  void zoom_and_find_in_the_real_workbench() {
    rig_->install();
    QVERIFY(rig_->start(true));
    unsigned long window = 0;
    QVERIFY(wait_until([&] { return (window = visible_window(workbench_title)) != 0; }, 10s));
    const auto percent = [this] {
      return text_of(rig_->workbench(), QStringLiteral("String(Math.round(devicePixelRatio * 100))"));
    };
    QCOMPARE(percent(), QStringLiteral("100"));
    // Ctrl held, the wheel turned up two notches.
    QVERIFY(xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(window),
                     QStringLiteral("300"), QStringLiteral("300")}));
    QVERIFY(xdotool({QStringLiteral("keydown"), QStringLiteral("ctrl"), QStringLiteral("click"), QStringLiteral("4"),
                     QStringLiteral("click"), QStringLiteral("4"), QStringLiteral("keyup"), QStringLiteral("ctrl")}));
    QTRY_COMPARE_WITH_TIMEOUT(percent(), QStringLiteral("125"), 10000);
    // And the keys: one step back down.
    QVERIFY(xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)}));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+minus")}));
    QTRY_COMPARE_WITH_TIMEOUT(percent(), QStringLiteral("110"), 10000);
    // Find in page: Ctrl+F and a word far below, and the page goes to it.
    rig_->workbench().evaluate(QStringLiteral(
        "document.body.insertAdjacentHTML('beforeend', '<div style=\"height:6000px\"></div><p>zebra-lead</p>');"
        "scrollTo(0, 0); 0"));
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), QStringLiteral("ctrl+f")}));
    QVERIFY(xdotool({QStringLiteral("type"), QStringLiteral("zebra-lead")}));
    QTRY_VERIFY_WITH_TIMEOUT(text_of(rig_->workbench(), QStringLiteral("String(scrollY)")).toDouble() > 1000, 10000);
    QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Escape")}));

    QVERIFY(rig_->client().send_signal(SIGTERM));
    const auto code = rig_->client().wait_for_exit(30s);
    QVERIFY2(code, "the client kept running");
    QVERIFY(rig_->start(true));
    QTRY_COMPARE_WITH_TIMEOUT(percent(), QStringLiteral("110"), 10000);
  }

  void a_workbench_that_stops_answering_is_recovered() {
    rig_->install();
    QVERIFY(rig_->start(true));
    const QString failed = QStringLiteral("页面资源或脚本未能正常加载，请重试。不会因此清除本机账号档案。");
    DevToolsPage &workbench = rig_->workbench();
    // Busy for a while, then answering again: nothing happens to it.
    workbench.evaluate(
        QStringLiteral("window.__still_here = true;"
                       "setTimeout(() => { const end = Date.now() + 12000; while (Date.now() < end); }, 0);"
                       "0"));
    QCOMPARE(workbench.evaluate(QStringLiteral("String(window.__still_here)"), 30s).value.toString(),
             QStringLiteral("true"));
    QVERIFY(visible_window_titled(workbench_title));
    QCOMPARE(startup_error(rig_->startup()), QString());

    // Never answering again: its renderer is ended and the startup page offers the retry.
    workbench.evaluate(QStringLiteral("setTimeout(() => { for (;;); }, 0); 0"));
    QVERIFY(wait_until([&] { return startup_error(rig_->startup()) == failed; }, 60s));
    QVERIFY(wait_until([] { return visible_window_titled(tessivo::startup::msg::connection_error_title); }, 5s));
    QVERIFY(!visible_window_titled(workbench_title));
    rig_->startup().evaluate(QStringLiteral("document.getElementById('retry').click(); 0"));
    QVERIFY(wait_until([] { return visible_window_titled(workbench_title); }, 20s));
  }

  void a_page_booting_while_hidden_runs_as_a_shown_one_data() {
    QTest::addColumn<QString>("plan");
    QTest::newRow("reports from an animation frame") << "timers=;frame=1";
    QTest::newRow("ten chained 50 ms timers") << "timers=50,50,50,50,50,50,50,50,50,50;frame=0";
  }
  void a_page_booting_while_hidden_runs_as_a_shown_one() {
    QFETCH(QString, plan);
    QVERIFY(serve_boot_page(plan));
    rig_->install();
    QVERIFY(rig_->start(false));
    auto page = workbench();
    QVERIFY(page);
    // Well before the load watchdog: a page that never got its frame or its timers would say
    // nothing for 20 s and then be replaced by the startup page's failure screen.
    QTRY_COMPARE_WITH_TIMEOUT(boot_value(*page, "report"), QStringLiteral("ok"), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(workbench_title), 5000);
    // The page's own clock: hidden pages' timers wait for whole seconds, ten of them take three.
    QVERIFY2(boot_value(*page, "chain_ms").toDouble() < 1000, qPrintable(boot_value(*page, "chain_ms")));
  }

  void storage_survives_every_way_of_ending_data() {
    QTest::addColumn<int>("signal");  // 0: the last window is closed on a desktop without a tray
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
    QTest::newRow("last window closed") << 0;
  }
  void storage_survives_every_way_of_ending() {
    QFETCH(int, signal);
    if (signal == 0 && QSystemTrayIcon::isSystemTrayAvailable()) QSKIP("this display has a notification area");
    rig_->install();
    QVERIFY(rig_->start(true));
    const QString value = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    // Written right before the end: nothing of it has reached the disk on the engine's own schedule.
    const QString written = text_of(
        rig_->workbench(), QStringLiteral("new Promise((resolve, reject) => {\n"
                                          "document.cookie = 'session=%1; Max-Age=86400; Path=/; Secure';\n"
                                          "localStorage.setItem('draft', '%1');\n"
                                          "const open = indexedDB.open('workbench', 1);\n"
                                          "open.onupgradeneeded = () => open.result.createObjectStore('drafts');\n"
                                          "open.onerror = () => reject(open.error);\n"
                                          "open.onsuccess = () => {\n"
                                          "const tx = open.result.transaction('drafts', 'readwrite');\n"
                                          "tx.objectStore('drafts').put('%1', 'latest');\n"
                                          "tx.oncomplete = () => resolve('written');\n"
                                          "tx.onerror = () => reject(tx.error);\n"
                                          "};\n"
                                          "})\n")
                               .arg(value));
    QCOMPARE(written, QStringLiteral("written"));

    if (signal != 0) {
      QVERIFY(rig_->client().send_signal(signal));
    } else {
      unsigned long window = 0;
      QVERIFY(wait_until([&] { return (window = visible_window(workbench_title)) != 0; }, 10s));
      QVERIFY(ask_window_to_close(window));
    }
    const auto code = rig_->client().wait_for_exit(30s);
    QVERIFY2(code, "the client kept running");
    QCOMPARE(*code, 0);

    QVERIFY(rig_->start(true));
    const QString kept = text_of(
        rig_->workbench(),
        QStringLiteral(
            "new Promise((resolve) => {\n"
            "const open = indexedDB.open('workbench', 1);\n"
            "open.onupgradeneeded = () => open.result.createObjectStore('drafts');\n"
            "open.onsuccess = () => {\n"
            "const get = open.result.transaction('drafts').objectStore('drafts').get('latest');\n"
            "get.onsuccess = () => resolve([document.cookie, localStorage.getItem('draft'), get.result].join('|'));\n"
            "};\n"
            "})\n"));
    QCOMPARE(kept, QStringLiteral("session=%1|%1|%1").arg(value));
  }

  void navigations_without_a_document_leave_the_page_in_place_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QJsonObject>("page");
    QTest::addColumn<QString>("opened");  // what goes to the default browser
    QTest::newRow("an export served as an attachment")
        << "/app/export.csv"
        << QJsonObject{{"html", "a,b\n1,2\n"},
                       {"content_type", "text/csv"},
                       {"headers", QJsonObject{{"Content-Disposition", "attachment; filename=\"leads.csv\""}}}}
        << QString();
    QTest::newRow("no content") << "/app/nothing" << QJsonObject{{"html", ""}, {"status", 204}} << QString();
    QTest::newRow("a redirect handed to the default browser")
        << "/app/out/?url=https%3A%2F%2Fwww.alipay.com%2Fpay" << QJsonObject() << "https://www.alipay.com/pay";
  }
  void navigations_without_a_document_leave_the_page_in_place() {
    QFETCH(QString, path);
    QFETCH(QJsonObject, page);
    QFETCH(QString, opened);
    if (!page.isEmpty()) QVERIFY(rig_->service().configure({{"pages", QJsonObject{{path, page}}}}));
    rig_->install();
    QVERIFY(rig_->start(true));
    DevToolsPage &workbench = rig_->workbench();
    const QString here = text_of(workbench, QStringLiteral("location.href"));
    const int stops = workbench.stops();
    workbench.evaluate(QStringLiteral("window.__stays = true; location.href = location.origin + '%1'").arg(path));
    QTRY_VERIFY_WITH_TIMEOUT(workbench.stops() > stops, 10000);
    if (!opened.isEmpty()) QTRY_VERIFY_WITH_TIMEOUT(rig_->opened_in_browser().contains(opened), 5000);
    QCOMPARE(text_of(workbench, QStringLiteral("location.href")), here);
    QVERIFY(workbench.evaluate(QStringLiteral("window.__stays === true")).value.toBool());
    // The document still holds the current load: its report is taken, so no watchdog waits on a
    // load that never came and the startup page does not come back.
    QCOMPARE(text_of(workbench, QStringLiteral("__XHS_INVOKE__('report_workbench_ready', {loadId: __XHS_LOAD_ID__, "
                                               "loadedUrl: location.href}).then(() => 'ok', e => e)")),
             QStringLiteral("ok"));
    QVERIFY(visible_window_titled(workbench_title));
  }

  void an_open_dialog_holds_up_no_helper() {
    rig_->install();
    QVERIFY(rig_->start(true));
    // Far more than a pipe holds, then a mark in the helper's log once all of it was written.
    QVERIFY(rig_->plan(
        {{"worker",
          QJsonArray{
              step("flood", QJsonObject{{"stream", "out"},
                                        {"line", QStringLiteral("{\"event\":\"worker_status\",\"message\":\"第{n}批 ") +
                                                     QString(200, 'x') + QStringLiteral("\"}")},
                                        {"count", 20000},
                                        {"number_from", 1}}),
              step("mark", "flooded"), step("event", QJsonObject{{"event", "worker_status"}, {"message", "最新状态"}}),
              step("mark", "done"), step("hang", true)}},
         {"login", QJsonArray{step("flood", QJsonObject{{"stream", "out"},
                                                        {"line", "{\"event\":\"progress\",\"message\":\"进度{n}\"}"},
                                                        {"count", 3000},
                                                        {"number_from", 1}}),
                              step("event", QJsonObject{{"event", "success"},
                                                        {"local_profile_id", "profile-0001"},
                                                        {"account_name", "账号"}}),
                              step("mark", "login done")}}}));
    DevToolsPage &page = rig_->workbench();
    page.evaluate(
        QStringLiteral("window.__statuses = []; window.__logins = [];\n"
                       "window.onNativeWorkerStatus = (running, message) => window.__statuses.push(message);\n"
                       "window.onNativeXhsLoginProgress = (task, message) => window.__logins.push(message);\n"
                       "window.onNativeXhsLoginSuccess = (name) => window.__logins.push('success ' + name);\n"
                       "__XHS_INVOKE__('start_local_worker', {nodeToken: 'x'.repeat(20)});\n"
                       "__XHS_INVOKE__('start_camoufox_login');\n"
                       "setTimeout(() => alert('导出中'), 0); 'ok'\n"));
    // The helpers write everything while the dialog is still open: the client never stopped reading.
    const auto marked = [&](const QString &mark) {
      return wait_until(
          [&] {
            for (const QJsonObject &line : rig_->helper_log())
              if (line.value("mark") == mark) return true;
            return false;
          },
          30s);
    };
    QVERIFY2(marked(QStringLiteral("done")) && marked(QStringLiteral("login done")),
             "the helpers' writes waited for the page");
    // The user closes the dialog.
    const unsigned long dialog = visible_window(QStringLiteral("Tessivo - localhost"));
    QVERIFY2(dialog != 0, qPrintable(titles_of_visible_windows().join(QLatin1Char('|'))));
    QVERIFY(ask_window_to_close(dialog));
    QTRY_COMPARE_WITH_TIMEOUT(text_of(page, QStringLiteral("window.__statuses.at(-1)")), QStringLiteral("最新状态"),
                              10000);
    // Held statuses were folded into the latest while the page could not take them; the login's
    // latest progress and then its success arrive, in that order.
    QVERIFY(page.evaluate(QStringLiteral("window.__statuses.length")).value.toInt() < 20000);
    QTRY_COMPARE_WITH_TIMEOUT(text_of(page, QStringLiteral("window.__logins.slice(-2).join('|')")),
                              QStringLiteral("进度3000|success 账号"), 10000);
  }
};

#else

class TestWebApplication : public QObject {
  Q_OBJECT
 private slots:
  void needs_the_stand_in_service() { QSKIP("build with scripts/test.sh to point the client at the stand-in service"); }
};

#endif

QTEST_MAIN(TestWebApplication)
#include "tst_web_application.moc"
