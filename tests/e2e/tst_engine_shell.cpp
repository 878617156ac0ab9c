// The webview shell on the real engine, in process: the bridge's access rule as pages meet it,
// navigation rules, new-window requests, close requests and document notifications.
#include <unistd.h>
#include <QScopeGuard>
#include <QTcpServer>
#include <QWebEnginePage>
#include <QtTest>
#include <csignal>
#include <thread>
#include <vector>

#include "app/command_table.h"
#include "core/app_config.h"
#include "engine_page.h"
#include "platform/web/asset_scheme.h"
#include "platform/web/engine_switches.h"
#include "platform/web/web_shell.h"
#include "platform/web/web_window.h"
#include "support/child_processes.h"

using namespace tessivo;

using test::loaded;
using test::settle;

class TestEngineShell : public QObject, public platform::CommandHandler {
  Q_OBJECT

  QTemporaryDir data_;
  std::unique_ptr<platform::WebShell> shell_;
  QStringList documents_;
  QStringList navigations_;
  bool allow_close_ = false;
  std::vector<std::jthread> answering_;
  QStringList environment_before_the_engine_;

  // The names of the process's environment variables.
  static QStringList environment() {
    QStringList names;
    for (char **entry = environ; *entry; ++entry) names << QString::fromLocal8Bit(*entry).section(u'=', 0, 0);
    return names;
  }

  platform::WindowSettings settings(const QString &label, const QUrl &content, bool bridge = true) {
    platform::WindowSettings s;
    s.label = label;
    s.content = content;
    s.invoke_bridge = bridge;
    s.visible = false;
    return s;
  }

  void close(platform::Window *window) {
    allow_close_ = true;
    QVERIFY(window->close());
    allow_close_ = false;
  }

  void command(const platform::CommandCall &call, platform::Reply reply) override {
    if (call.name == QLatin1String("where")) {
      reply.resolve(call.caller.url ? call.caller.url->toString(QUrl::FullyEncoded).toStdString() : "");
      return;
    }
    if (call.name == QLatin1String("answered_elsewhere")) {
      answering_.emplace_back([reply] { reply.resolve("from another thread"); });
      return;
    }
    reply.resolve(nlohmann::ordered_json{{"called", call.name.toStdString()}, {"by", call.caller.label.toStdString()}});
  }

 private slots:
  void initTestCase() {
    // As the client's start does it, before the engine starts.
    platform::settle_engine_environment();
    environment_before_the_engine_ = environment();
    shell_ = std::make_unique<platform::WebShell>(
        platform::ShellConfig{QStringLiteral("tessivo-test"), data_.path(), app::remote_command_access,
                              core::config::open_pattern()},
        platform::ShellHandlers{
            .page_load = [this](platform::Window &w,
                                const QString &address) { documents_ << w.label() + " " + address; },
            .close_requested = [this](platform::Window &) { return allow_close_; },
            .commands = this});
  }

  // Whatever the engine writes in the environment as it starts, the client set before: a variable
  // added while the readiness check's thread reads the environment can kill the process.
  void the_engine_adds_nothing_to_the_environment() {
    auto window = shell_->create_window(
        settings(QStringLiteral("main"), platform::asset_url(QStringLiteral("/blank-test.html"))));
    QVERIFY(window);
    const auto close = qScopeGuard([&] {
      allow_close_ = true;
      (*window)->close();
      allow_close_ = false;
    });
    QVERIFY(loaded(*window));
    QStringList added = environment();
    for (const QString &name : std::as_const(environment_before_the_engine_)) added.removeOne(name);
    QCOMPARE(added, QStringList());
  }

  void an_outside_page_cannot_call_commands() {
    auto window = shell_->create_window(
        settings(QStringLiteral("main"), QUrl(QStringLiteral("data:text/html,<title>outside</title>"))));
    QVERIFY(window);
    QVERIFY(loaded(*window));
    QCOMPARE(settle(*window, QStringLiteral("window.__XHS_INVOKE__('desktop_runtime_info')")),
             QStringLiteral("err:command desktop_runtime_info not allowed on this page"));
    allow_close_ = true;
    QVERIFY((*window)->close());
    allow_close_ = false;
  }

  void embedded_pages_call_and_report_their_documents() {
    documents_.clear();
    auto window = shell_->create_window(
        settings(QStringLiteral("main"), platform::asset_url(QStringLiteral("/blank-test.html"))));
    QVERIFY(window);
    QVERIFY(loaded(*window));
    QCOMPARE(settle(*window, QStringLiteral("window.__XHS_INVOKE__('anything', {a: 1})")),
             QStringLiteral("ok:{\"called\":\"anything\",\"by\":\"main\"}"));
    QTRY_COMPARE(documents_, QStringList{QStringLiteral("main tessivo://localhost/blank-test.html")});
    QCOMPARE(settle(*window, QStringLiteral("window.__XHS_INVOKE__('answered_elsewhere')")),
             QStringLiteral("ok:\"from another thread\""));
    allow_close_ = true;
    QVERIFY((*window)->close());
    allow_close_ = false;
  }

  // What a script of the page can send on the channel's own transport: announcements of tokens
  // of its own (of the right form and of every wrong one), an attempt to take the transport over.
  // None of it keeps the page's own calls from settling, in this document or the next.
  void no_page_script_can_jam_the_bridge() {
    documents_.clear();
    auto window = shell_->create_window(
        settings(QStringLiteral("main"), platform::asset_url(QStringLiteral("/blank-test.html"))));
    QVERIFY(window);
    QVERIFY(loaded(*window));
    const QString forge = QStringLiteral(
        "(() => { const t = qt.webChannelTransport;"
        " const announce = token => [[token, location.href], [token, location.href, '0'.repeat(32)]].forEach("
        "   args => t.send(JSON.stringify({type: 6, object: 'tessivoBridge', method: 'document_created', args, id: "
        "9000})));"
        " [ '0123456789abcdef0123456789abcdef', '0123456789ABCDEF0123456789ABCDEF', 5, null, '',"
        "   'x'.repeat(1 << 20) ].forEach(announce);"
        " try { t.send = () => {}; } catch (e) {}"
        " try { t.onmessage = () => {}; } catch (e) {}"
        " return typeof t.onmessage; })()");
    QCOMPARE(settle(*window, forge), QStringLiteral("ok:\"function\""));
    QCOMPARE(settle(*window, QStringLiteral("window.__XHS_INVOKE__('fence')")),
             QStringLiteral("ok:{\"called\":\"fence\",\"by\":\"main\"}"));

    // A reload commits at the same address; a change of address within the document is no new one.
    QSignalSpy reloaded(test::page_of(*window), &QWebEnginePage::loadFinished);
    test::page_of(*window)->runJavaScript(QStringLiteral("location.reload()"));
    QVERIFY(reloaded.wait(15000));
    QCOMPARE(settle(*window, forge), QStringLiteral("ok:\"function\""));
    settle(*window, QStringLiteral("history.pushState({}, '', 'moved.html')"));
    QCOMPARE(settle(*window, QStringLiteral("window.__XHS_INVOKE__('fence')")),
             QStringLiteral("ok:{\"called\":\"fence\",\"by\":\"main\"}"));
    QCOMPARE(documents_, QStringList(2, QStringLiteral("main tessivo://localhost/blank-test.html")));
    allow_close_ = true;
    QVERIFY((*window)->close());
    allow_close_ = false;
  }

  // The engine hands each answer to whatever window.qt.webChannelTransport names when it arrives:
  // a script that could put an object of its own there would take them all.
  void no_page_script_takes_the_answers_data() {
    QTest::addColumn<QString>("takeover");
    const QString fake = QStringLiteral("{webChannelTransport: {onmessage() {}, send() {}}}");
    QTest::newRow("window.qt assigned") << QStringLiteral("window.qt = %1").arg(fake);
    QTest::newRow("window.qt redefined")
        << QStringLiteral("Object.defineProperty(window, 'qt', {get: () => (%1)})").arg(fake);
    QTest::newRow("window.qt deleted, then set") << QStringLiteral("delete window.qt; window.qt = %1").arg(fake);
    QTest::newRow("the transport assigned")
        << QStringLiteral("qt.webChannelTransport = {onmessage() {}, send: qt.webChannelTransport.send}");
    QTest::newRow("the transport redefined")
        << QStringLiteral("Object.defineProperty(qt, 'webChannelTransport', {value: {onmessage() {}}})");
  }
  void no_page_script_takes_the_answers() {
    QFETCH(QString, takeover);
    auto window = shell_->create_window(
        settings(QStringLiteral("main"), platform::asset_url(QStringLiteral("/blank-test.html"))));
    QVERIFY(window);
    // Closed however the row ends, so that the next row can open its own.
    const auto close = qScopeGuard([&] {
      allow_close_ = true;
      (*window)->close();
      allow_close_ = false;
    });
    QVERIFY(loaded(*window));
    // Strict code, in which a refused change throws, and sloppy code, in which it is silent.
    settle(*window, QStringLiteral("(() => { 'use strict'; try { %1; } catch (e) {} })()").arg(takeover));
    settle(*window, QStringLiteral("(() => { try { %1; } catch (e) {} })()").arg(takeover));
    QCOMPARE(settle(*window, QStringLiteral("window.__XHS_INVOKE__('fence')")),
             QStringLiteral("ok:{\"called\":\"fence\",\"by\":\"main\"}"));
  }

  // A route set within the document just before a call is the address the call comes from, on
  // every engine: the call is not judged by the address the document had before it moved.
  void a_call_comes_from_where_its_document_moved_data() {
    QTest::addColumn<QString>("move");
    QTest::newRow("replaceState") << QStringLiteral("history.replaceState(null, '', '#/late')");
    QTest::newRow("pushState") << QStringLiteral("history.pushState(null, '', '#/late')");
    QTest::newRow("hash") << QStringLiteral("location.hash = '/late'");
  }
  void a_call_comes_from_where_its_document_moved() {
    QFETCH(QString, move);
    auto window = shell_->create_window(
        settings(QStringLiteral("main"), platform::asset_url(QStringLiteral("/blank-test.html"))));
    QVERIFY(window);
    const auto close = qScopeGuard([&] {
      allow_close_ = true;
      (void)(*window)->close();
      allow_close_ = false;
    });
    QVERIFY(loaded(*window));
    QCOMPARE(settle(*window, QStringLiteral("(%1, window.__XHS_INVOKE__('where'))").arg(move)),
             QStringLiteral("ok:\"tessivo://localhost/blank-test.html#/late\""));
  }

  // What pages of outside sites print stays out of the diagnostics; the client's own pages' does not.
  void a_window_may_keep_its_pages_console_out_of_the_log() {
    static QStringList seen;
    seen.clear();
    const QtMessageHandler before = qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &m) {
      if (m.contains(QLatin1String("console-of-"))) seen << m;
    });
    auto s = settings(QStringLiteral("post_viewer"), platform::asset_url(QStringLiteral("/blank-test.html")), false);
    s.logs_console = false;
    auto quiet = shell_->create_window(s);
    QVERIFY(quiet && loaded(*quiet));
    auto logged = shell_->create_window(
        settings(QStringLiteral("other"), platform::asset_url(QStringLiteral("/blank-test.html")), false));
    QVERIFY(logged && loaded(*logged));
    // The answer to a script comes after the console messages it wrote, so it is the fence.
    for (platform::Window *window : {*quiet, *logged})
      settle(window,
             QStringLiteral("console.warn('console-of-' + %1), 1").arg(window == *quiet ? "'quiet'" : "'logged'"));
    qInstallMessageHandler(before);
    QCOMPARE(seen.size(), 1);
    QVERIFY(seen.first().contains(QLatin1String("console-of-logged")));
    allow_close_ = true;
    QVERIFY((*quiet)->close());
    QVERIFY((*logged)->close());
    allow_close_ = false;
  }

  void a_window_without_the_bridge_has_none() {
    auto window = shell_->create_window(
        settings(QStringLiteral("post_viewer"), platform::asset_url(QStringLiteral("/blank-test.html")), false));
    QVERIFY(window);
    QVERIFY(loaded(*window));
    QCOMPARE(settle(*window, QStringLiteral("typeof window.__XHS_INVOKE__ + typeof window.qt")),
             QStringLiteral("ok:\"undefinedundefined\""));
    allow_close_ = true;
    QVERIFY((*window)->close());
    allow_close_ = false;
  }

  void navigation_rule_sees_top_level_navigations() {
    auto s = settings(QStringLiteral("startup"), platform::asset_url(QStringLiteral("/blank-test.html")));
    s.navigation_rule = [this](const QUrl &target) {
      navigations_ << target.toString();
      return target.path() == QLatin1String("/blank-test.html");
    };
    auto window = shell_->create_window(s);
    QVERIFY(window);
    QVERIFY(loaded(*window));
    // The navigation has ended once the page stops loading, refused or not.
    QSignalSpy ended(test::page_of(*window), &QWebEnginePage::loadFinished);
    settle(*window, QStringLiteral("location.href = 'tessivo://localhost/index.html'"));
    QVERIFY(ended.wait());
    QVERIFY(navigations_.contains(QStringLiteral("tessivo://localhost/index.html")));
    QCOMPARE((*window)->url()->path(), QStringLiteral("/blank-test.html"));

    // Neither window.open nor target=_blank makes a window of its own.
    settle(*window, QStringLiteral("window.open('tessivo://localhost/index.html')"));
    settle(*window,
           QStringLiteral("(() => { const a = document.createElement('a'); a.href = 'tessivo://localhost/index.html';"
                          " a.target = '_blank'; document.body.appendChild(a); a.click(); })()"));
    // A window the page asked for is asked of the shell before a later call of the page's is answered.
    QCOMPARE(settle(*window, QStringLiteral("window.__XHS_INVOKE__('fence')")),
             QStringLiteral("ok:{\"called\":\"fence\",\"by\":\"startup\"}"));
    QCOMPARE(QApplication::topLevelWidgets().size(), 1);
  }

  void scripts_run_in_order_and_one_that_throws_stops_none() {
    auto window = shell_->create_window(
        settings(QStringLiteral("main"), platform::asset_url(QStringLiteral("/blank-test.html"))));
    QVERIFY(window);
    QVERIFY(loaded(*window));
    QVERIFY(settle(*window, QStringLiteral("window.__log = [], window.__errors = [],"
                                           " window.addEventListener('error', e => __errors.push(e.message)), 1"))
                .startsWith(QStringLiteral("ok:")));
    // A lone script that throws: the page reports it as its own uncaught error.
    QVERIFY((*window)->eval(QStringLiteral("null.boom;")));
    QTRY_COMPARE((*window)->pending_evaluations(), 0);
    QTRY_COMPARE(settle(*window, QStringLiteral("__errors.length")), QStringLiteral("ok:1"));

    // Handed over in one turn of the loop, as a flood of helper lines is.
    for (int i = 0; i < 300; ++i)
      QVERIFY((*window)->eval(i == 7 ? QStringLiteral("__log.push(7); null.boom;")
                                     : QStringLiteral("__log.push(%1);").arg(i)));
    QVERIFY((*window)->eval(QStringLiteral("// a script may end in a line comment")));
    QVERIFY((*window)->eval(QStringLiteral("var __declared = __log.length;")));
    QCOMPARE((*window)->pending_evaluations(), 302);
    QTRY_COMPARE((*window)->pending_evaluations(), 0);
    QJsonArray expected;
    for (int i = 0; i < 300; ++i) expected.append(i);
    QCOMPARE(settle(*window, QStringLiteral("__log")),
             QStringLiteral("ok:") + QJsonDocument(expected).toJson(QJsonDocument::Compact));
    QCOMPARE(settle(*window, QStringLiteral("__declared")), QStringLiteral("ok:300"));
    // Reported exactly as the lone script's was.
    QCOMPARE(settle(*window, QStringLiteral("__errors.length === 2 && __errors[0] === __errors[1]")),
             QStringLiteral("ok:true"));

    // A page whose renderer dies with scripts outstanding owes nothing any more: whoever waits
    // for the page to catch up must not wait for ever.
    QVERIFY((*window)->eval(QStringLiteral("for (;;) {}")));
    for (int i = 0; i < 10; ++i) QVERIFY((*window)->eval(QStringLiteral("__log.push(0);")));
    // The next turn of the event loop hands them to the page, which never answers.
    QCoreApplication::processEvents();
    QVERIFY((*window)->pending_evaluations() > 0);
    const qint64 renderer = test::page_of(*window)->renderProcessPid();
    QVERIFY(test::signal_process(renderer, SIGKILL));
    QTRY_COMPARE((*window)->pending_evaluations(), 0);
    QVERIFY(!(*window)->eval(QStringLiteral("1")));
    allow_close_ = true;
    QVERIFY((*window)->close());
    allow_close_ = false;
  }

  // A window shown once loaded counts as shown from its creation, and comes on screen when its
  // first document has loaded, or after a moment if that takes longer; one hidden meanwhile stays
  // hidden.
  void a_window_shown_once_loaded_data() {
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("hidden_meanwhile");
    QTest::newRow("an embedded page") << "embedded" << false;
    QTest::newRow("a page that never loads") << "never" << false;
    QTest::newRow("hidden before it loaded") << "embedded" << true;
  }
  void a_window_shown_once_loaded() {
    QFETCH(QString, page);
    QFETCH(bool, hidden_meanwhile);
    // A server that takes the connection and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    auto s =
        settings(QStringLiteral("shown once loaded"),
                 page == QLatin1String("never") ? QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(silent.serverPort()))
                                                : platform::asset_url(QStringLiteral("/blank-test.html")));
    s.visible = true;
    s.shown_once_loaded = true;
    auto window = shell_->create_window(s);
    QVERIFY(window);
    auto *widget = static_cast<platform::WebWindow *>(*window);
    QVERIFY(!widget->isVisible());
    QCOMPARE((*window)->is_visible(), std::optional(true));
    if (hidden_meanwhile) {
      QVERIFY((*window)->hide());
      QCOMPARE((*window)->is_visible(), std::optional(false));
    }
    if (page == QLatin1String("never")) {
      QTRY_VERIFY(widget->isVisible());
      QVERIFY(widget->page()->isLoading());
    } else {
      QVERIFY(loaded(*window));
      QTRY_COMPARE(widget->isVisible(), !hidden_meanwhile);
    }
    close(*window);
  }

  void close_requests_are_decided_by_the_handler() {
    platform::Window *window = shell_->window(QStringLiteral("startup"));
    QVERIFY(window);
    QVERIFY(!shell_->create_window(settings(QStringLiteral("startup"), QUrl(QStringLiteral("about:blank")))));

    allow_close_ = false;
    QVERIFY(window->close());
    QCOMPARE(shell_->window(QStringLiteral("startup")), window);

    QSignalSpy last(shell_.get(), &platform::WebShell::last_window_closed);
    allow_close_ = true;
    QVERIFY(window->close());
    QCOMPARE(shell_->window(QStringLiteral("startup")), nullptr);
    QCOMPARE(last.count(), 1);
  }

  void cleanupTestCase() { shell_.reset(); }
};

int main(int argc, char *argv[]) {
  tessivo::platform::register_asset_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  TestEngineShell test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_engine_shell.moc"
