// Documents of the workbench window in the real client: answers reach the document that asked,
// across reloads, navigations and a dead renderer; a document of the current load gets its id
// whatever its route does while it starts; no document off the service stays in the window.
#include <QtTest>

#include "startup/messages.h"
#include "support/page_helpers.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

#ifdef TESSIVO_STANDIN_SCRIPT

namespace {

const QString stale = QStringLiteral("页面就绪信息已过期。");
using tessivo::startup::msg::workbench_title;

QJsonObject reference_after(int sleep_ms, const QString &who) {
  return {{"read", QJsonArray{QJsonObject{{"sleep_ms", sleep_ms}},
                              QJsonObject{{"event", QJsonObject{{"event", "reference"},
                                                                {"reference", QJsonObject{{"who", who}}}}}}}}};
}

// A workbench page of the test's own: it reports ready as soon as it has its load id, and keeps
// the outcome in window.__result. `head` runs inline in the head, `deferred` as a module script
// (after parsing), `after_id` once the id arrived and before the report.
QString routing_page(const QString &head, const QString &deferred, const QString &after_id) {
  return QStringLiteral(
             "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>routed</title>"
             "<script>window.__result = null; %1</script>"
             "<script type=\"module\">%2</script>"
             "<script>(function wait() {"
             "  if (typeof window.__XHS_LOAD_ID__ !== 'number') return setTimeout(wait, 10);"
             "  %3;"
             "  __XHS_INVOKE__('report_workbench_ready', {loadId: __XHS_LOAD_ID__, loadedUrl: location.href})"
             "    .then(() => { window.__result = 'ok'; }, e => { window.__result = 'err:' + e; });"
             "})();</script></head><body>routed</body></html>")
      .arg(head, deferred, after_id);
}

}  // namespace

class TestDocuments : public QObject {
  Q_OBJECT

  std::unique_ptr<WorkbenchRig> rig_;

  DevToolsPage &workbench() { return rig_->workbench(); }

  // Starts a read whose helper answers after `sleep_ms` in the workbench's current document.
  void start_read(const QString &text, const QString &result_global) {
    workbench().evaluate(QStringLiteral("window.%1 = null; __XHS_INVOKE__('read_local_reference', "
                                        "{referenceText: %2, localProfileId: 'abc_12xy'})"
                                        ".then(v => { window.%1 = 'ok:' + JSON.stringify(v); },"
                                        "      e => { window.%1 = 'err:' + e; }); 0")
                             .arg(result_global, js_string(text)));
  }
  int read_starts() {
    int count = 0;
    for (const QJsonObject &line : rig_->helper_log())
      if (line.value("mode").toString() == QLatin1String("read")) ++count;
    return count;
  }
  // Waits for the demo workbench's next document to have reported ready.
  bool next_demo_document_ready(int previous_load_id) {
    return wait_until(
        [&] {
          return workbench().evaluate(QStringLiteral("window.__demo && window.__demo.loadId")).value.toInt() >
                     previous_load_id &&
                 text_of(workbench(), QStringLiteral("window.__demo.reportResult")) == QLatin1String("ok");
        },
        20s);
  }
  int load_id() { return workbench().evaluate(QStringLiteral("window.__XHS_LOAD_ID__")).value.toInt(); }
  // Goes to `path` on the service in the workbench window and waits for its document's outcome.
  QString visit(const QString &path) {
    workbench().evaluate(QStringLiteral("location.href = location.origin + %1").arg(js_string(path)));
    QString result;
    wait_until(
        [&] {
          result =
              text_of(workbench(), QStringLiteral("location.pathname === %1 && window.__result").arg(js_string(path)));
          return !result.isEmpty();
        },
        15s);
    return result;
  }

 private slots:
  void initTestCase() {
    rig_ = make_standin_rig();
    QVERIFY(rig_->start_service());
  }

  void init() {
    rig_->service().reset();
    rig_->install();
    QVERIFY2(rig_->start(true), qPrintable(rig_->client().diagnostics()));
  }

  void cleanup() { rig_->stop_client(); }

  void an_answer_reaches_only_the_document_that_asked_data() {
    QTest::addColumn<QString>("leave");  // a script of the page; empty: its renderer dies
    QTest::newRow("reload") << QStringLiteral("location.reload()");
    QTest::newRow("another service page") << QStringLiteral("location.href = location.origin + '/app/other'");
    QTest::newRow("renderer killed") << QString();
  }
  void an_answer_reaches_only_the_document_that_asked() {
    QFETCH(QString, leave);
    // The first document's helper answers while the next document's call waits for its own.
    QVERIFY(rig_->plan(reference_after(8000, QStringLiteral("old"))));
    QElapsedTimer since_first;
    since_first.start();
    start_read(QStringLiteral("old"), QStringLiteral("__read"));
    QVERIFY(wait_until([&] { return read_starts() == 1; }, 10s));
    QVERIFY(rig_->plan(reference_after(10000, QStringLiteral("new"))));

    const int before = load_id();
    if (leave.isEmpty()) {
      // The renderer dies at once, so this call has no answer to wait for.
      workbench().call(QStringLiteral("Page.crash"), {}, 200ms);
      // Until the engine has noticed the crash, it refuses to reload the page.
      QVERIFY(wait_until([&] { return workbench().call(QStringLiteral("Page.reload"), {}, 2s).ok(); }, 15s));
    } else {
      workbench().evaluate(leave);
    }
    QVERIFY(next_demo_document_ready(before));
    start_read(QStringLiteral("new"), QStringLiteral("__read"));
    QVERIFY(wait_until([&] { return read_starts() == 2; }, 10s));
    QVERIFY2(since_first.elapsed() < 8000, "the second call must be waiting when the first answer comes");

    QTRY_VERIFY_WITH_TIMEOUT(!text_of(workbench(), QStringLiteral("window.__read || ''")).isEmpty(), 20000);
    QCOMPARE(text_of(workbench(), QStringLiteral("window.__read")), QStringLiteral("ok:{\"who\":\"new\"}"));
    QVERIFY(rig_->client().is_running());
  }

  void a_page_that_routes_while_it_starts_gets_its_load_id_data() {
    QTest::addColumn<QString>("head");
    QTest::addColumn<QString>("deferred");
    QTest::addColumn<QString>("after_id");
    QTest::addColumn<QString>("route");
    QTest::newRow("replaceState in the head") << "history.replaceState(null, '', '#/')"
                                              << ""
                                              << ""
                                              << "#/";
    QTest::newRow("hash in the head") << "location.hash = '/'"
                                      << ""
                                      << ""
                                      << "#/";
    QTest::newRow("deferred script") << ""
                                     << "location.hash = '/orders'"
                                     << ""
                                     << "#/orders";
    QTest::newRow("after the id arrived") << ""
                                          << ""
                                          << "history.replaceState(null, '', '#/late')"
                                          << "#/late";
    QTest::newRow("hash after the id arrived") << ""
                                               << ""
                                               << "location.hash = '/late'"
                                               << "#/late";
  }
  void a_page_that_routes_while_it_starts_gets_its_load_id() {
    QFETCH(QString, head);
    QFETCH(QString, deferred);
    QFETCH(QString, after_id);
    QFETCH(QString, route);
    const QString path = QStringLiteral("/app/routed/");
    QVERIFY(rig_->service().configure(
        {{"pages", QJsonObject{{path, QJsonObject{{"html", routing_page(head, deferred, after_id)}}}}}}));
    QCOMPARE(visit(path), QStringLiteral("ok"));
    QCOMPARE(text_of(workbench(), QStringLiteral("location.hash")), route);
    QVERIFY(visible_window_titled(workbench_title));
  }

  void a_stale_document_that_moves_speaks_for_no_load() {
    const QString path = QStringLiteral("/app/routed/");
    QVERIFY(
        rig_->service().configure({{"pages", QJsonObject{{path, QJsonObject{{"html", routing_page({}, {}, {})}}}}}}));
    QCOMPARE(visit(path), QStringLiteral("ok"));
    // The reload's answer is slow, so the old document stays while the new load has begun; then
    // it moves and reports for the new load. The engine holds DevTools off a page that is being
    // replaced, so the old document runs this on its own and leaves the outcome to the next one.
    QVERIFY(rig_->service().configure(
        {{"pages", QJsonObject{{path, QJsonObject{{"html", routing_page({}, {}, {})}, {"delay_ms", 3000}}}}}}));
    const int old_id = load_id();
    workbench().evaluate(QStringLiteral(
        "sessionStorage.removeItem('stale'); setTimeout(() => location.reload(), 0);"
        "setTimeout(() => { location.hash = '/moved';"
        "  __XHS_INVOKE__('report_workbench_ready', {loadId: __XHS_LOAD_ID__ + 1, loadedUrl: location.href})"
        "    .then(() => 'ok', e => e).then(r => sessionStorage.setItem('stale', r)); }, 500); 0"));
    // The reload's own document gets the new id and is accepted; the stale report was refused.
    QTRY_COMPARE_WITH_TIMEOUT(
        text_of(workbench(), QStringLiteral("window.__XHS_LOAD_ID__ === %1 && window.__result").arg(old_id + 1)),
        QStringLiteral("ok"), 15000);
    QCOMPARE(text_of(workbench(), QStringLiteral("sessionStorage.getItem('stale')")), stale);
  }

  void a_document_off_the_service_does_not_stay_data() {
    QTest::addColumn<bool>("from_frame");
    QTest::addColumn<QString>("target");
    QTest::newRow("about:blank from a frame of another origin") << true << QStringLiteral("about:blank");
    QTest::newRow("about:srcdoc from a frame of another origin") << true << QStringLiteral("about:srcdoc");
    QTest::newRow("about:blank from the page") << false << QStringLiteral("about:blank");
  }
  void a_document_off_the_service_does_not_stay() {
    QFETCH(bool, from_frame);
    QFETCH(QString, target);
    // A sandboxed frame has an opaque origin of its own: another origin than the service's.
    const QString frame =
        QStringLiteral("<script>onmessage = () => { top.location = &quot;%1&quot;; };</script>").arg(target);
    const QString framing =
        routing_page({}, {}, {})
            .replace(QStringLiteral("<body>routed</body>"),
                     QStringLiteral(
                         "<body><iframe sandbox=\"allow-scripts allow-top-navigation\" srcdoc=\"%1\"></iframe></body>")
                         .arg(frame));
    const QString path = QStringLiteral("/app/framing/");
    QVERIFY(rig_->service().configure({{"pages", QJsonObject{{path, QJsonObject{{"html", framing}}}}}}));
    QCOMPARE(visit(path), QStringLiteral("ok"));
    const int framed_id = load_id();
    const int entries = workbench().evaluate(QStringLiteral("history.length")).value.toInt();
    workbench().evaluate(
        from_frame ? QStringLiteral("frames[0].postMessage('go', '*'); 0")
                   : QStringLiteral("setTimeout(() => { location.href = %1; }, 0); 0").arg(js_string(target)));
    // The workbench comes back: a new load of the last service address, which reports again.
    QVERIFY(wait_until(
        [&] {
          return workbench().evaluate(QStringLiteral("window.__XHS_LOAD_ID__ || 0")).value.toInt() > framed_id &&
                 text_of(workbench(), QStringLiteral("window.__result")) == QLatin1String("ok");
        },
        20s));
    QCOMPARE(text_of(workbench(), QStringLiteral("location.pathname")), path);
    QVERIFY(visible_window_titled(workbench_title));
    // The way back took the stray document's place in the history: Back does not lead into it.
    QCOMPARE(workbench().evaluate(QStringLiteral("history.length")).value.toInt(), entries + 1);
  }

  // A page that leaves for a document off the service on every load is brought back a few
  // times, then its load counts as failed.
  void a_page_that_always_leaves_is_not_brought_back_for_ever() {
    const QString path = QStringLiteral("/app/leaving/");
    QVERIFY(rig_->service().configure(
        {{"pages",
          QJsonObject{
              {path, QJsonObject{{"html", "<!DOCTYPE html><script>location.href = 'about:blank';</script>"}}}}}}));
    workbench().evaluate(QStringLiteral("location.href = location.origin + %1; 0").arg(js_string(path)));
    QTRY_COMPARE_WITH_TIMEOUT(startup_error(rig_->startup()),
                              QStringLiteral("页面资源或脚本未能正常加载，请重试。不会因此清除本机账号档案。"), 20000);
    QVERIFY(!visible_window_titled(workbench_title));
    QVERIFY2(rig_->service().paths().count(path) <= 4, qPrintable(rig_->service().paths().join(u' ')));
  }
};

#else

class TestDocuments : public QObject {
  Q_OBJECT
 private slots:
  void needs_the_stand_in_service() { QSKIP("build with scripts/test.sh to point the client at the stand-in service"); }
};

#endif

QTEST_MAIN(TestDocuments)
#include "tst_documents.moc"
