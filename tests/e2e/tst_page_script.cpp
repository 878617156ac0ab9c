// The page script every startup and workbench page runs first, in the real engine: error capture
// and the routing of allowed outside links to the client.
#include <QtTest>

#include "../link_cases.h"
#include "app/command_table.h"
#include "core/app_config.h"
#include "core/page_scripts.h"
#include "engine_page.h"
#include "platform/web/asset_scheme.h"
#include "platform/web/web_shell.h"
#include "startup/startup_window.h"

using namespace tessivo;

class TestPageScript : public QObject, public platform::CommandHandler {
  Q_OBJECT

  QTemporaryDir data_;
  std::unique_ptr<platform::WebShell> shell_;
  platform::Window *window_ = nullptr;
  QStringList handed_over_;

  void command(const platform::CommandCall &call, platform::Reply reply) override {
    handed_over_ << call.name + " " + QString::fromUtf8(call.args_json);
    reply.resolve();
    emit called();
  }

 signals:
  void called();

 private slots:
  void initTestCase() {
    shell_ = std::make_unique<platform::WebShell>(
        platform::ShellConfig{QStringLiteral("tessivo-test"), data_.path(), app::remote_command_access,
                              core::config::open_pattern()},
        platform::ShellHandlers{.commands = this});
    platform::WindowSettings settings;
    settings.label = QStringLiteral("startup");
    settings.content = platform::asset_url(QStringLiteral("/blank-test.html"));
    settings.init_script = startup::build_init_script();
    settings.invoke_bridge = true;
    settings.visible = false;
    // Links the script leaves alone would navigate away; keep the page where it is.
    settings.navigation_rule = [](const QUrl &target) { return target.path() == QLatin1String("/blank-test.html"); };
    auto created = shell_->create_window(settings);
    QVERIFY(created);
    window_ = *created;
    QVERIFY(test::loaded(window_));
    catch_alerts();
  }

  void page_errors_count_scripts_and_stylesheets_only() {
    QCOMPARE(test::settle(window_, QStringLiteral("window.__XHS_PAGE_ERRORS__")), QStringLiteral("ok:[]"));
    test::settle(window_, QStringLiteral(R"JS((() => {
      const add = (tag, attrs) => { const e = document.createElement(tag); Object.assign(e, attrs); document.head.appendChild(e); };
      add('img', {src: 'missing.png'});
      add('script', {src: 'missing.js'});
      add('link', {rel: 'stylesheet', href: 'missing.css'});
      add('link', {rel: 'preload', href: 'missing-preload.css', as: 'style'});
      setTimeout(() => { throw new Error('uncaught'); });
    })())JS"));
    QTRY_COMPARE(test::settle(window_, QStringLiteral("window.__XHS_PAGE_ERRORS__.slice().sort()")),
                 QStringLiteral("ok:[\"resource\",\"resource\",\"script\"]"));
  }

  // The page script's own link rule, as the page runs it: a click on a link and window.open with
  // it, each either handed to the client or left to the page.
  void links_the_page_takes_over_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("handed_over");  // empty: left to the page
    const bool decodes_escaped_letters =
        test::settle(window_, QStringLiteral("new URL('https://h/%69').pathname")) == QStringLiteral("ok:\"/i\"");
    for (const test::LinkCase &row : test::link_cases()) {
      const bool page = row.page && (decodes_escaped_letters || !row.escaped_letter_in_path);
      QTest::newRow(row.name) << row.address << (page ? row.hand_over() : QString());
    }
  }
  void links_the_page_takes_over() {
    QFETCH(QString, link);
    QFETCH(QString, handed_over);
    // Chromium 122 answers a click on a link it cannot parse by leaving for about:blank#blocked,
    // later and without asking the navigation rule: each row starts in a new document, whose load
    // supersedes whatever the row before left on its way.
    QSignalSpy reloaded(test::page_of(window_), &QWebEnginePage::loadFinished);
    test::page_of(window_)->load(platform::asset_url(QStringLiteral("/blank-test.html")));
    QVERIFY(reloaded.wait(15000));
    catch_alerts();
    handed_over_.clear();
    QSignalSpy calls(this, &TestPageScript::called);
    // The fence is a call of its own and carries what became of the click: the bridge delivers
    // calls in order, so once it has arrived every hand-over before it has arrived too.
    test::page_of(window_)->runJavaScript(
        QStringLiteral(
            "(() => { const link = %1; const a = document.createElement('a'); a.href = link;"
            " document.body.appendChild(a); let pageSaw = false; a.addEventListener('click', () => pageSaw = true);"
            " const notCancelled = a.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}));"
            // Chromium 122 throws for an address it cannot parse, as the page's own window.open does.
            " a.remove(); try { window.open(link); } catch (invalid) {}"
            " window.__XHS_INVOKE__('fence', {cancelled: !notCancelled, pageSaw}); })()")
            .arg(*core::quote_script_string(link)));
    while (handed_over_.isEmpty() || !handed_over_.last().startsWith("fence ")) QVERIFY(calls.wait(5000));
    const bool taken = !handed_over.isEmpty();
    const QString call = "open_external_action {\"url\":\"" + handed_over + "\"}";
    // The page's own click handlers still run either way.
    const QString fence = QStringLiteral("fence {\"cancelled\":%1,\"pageSaw\":true}").arg(taken ? "true" : "false");
    const QStringList expected = taken ? QStringList{call, call, fence} : QStringList{fence};
    QCOMPARE(handed_over_, expected);
  }

  void window_open_routes_allowed_addresses() {
    handed_over_.clear();
    QCOMPARE(test::settle(window_, QStringLiteral("window.open('https://alipay.com/', '_blank') === null")),
             QStringLiteral("ok:true"));
    QTRY_COMPARE(handed_over_, QStringList{QStringLiteral("open_external_action {\"url\":\"https://alipay.com/\"}")});
    handed_over_.clear();
    test::settle(window_, QStringLiteral("window.open('https://example.com/')"));
    // The bridge delivers a page's calls in order: a hand-over would have come before this one.
    QCOMPARE(test::settle(window_, QStringLiteral("window.__XHS_INVOKE__('fence')")), QStringLiteral("ok:null"));
    QCOMPARE(handed_over_.takeLast(), QStringLiteral("fence {}"));
    QVERIFY(handed_over_.isEmpty());
    QCOMPARE(test::settle(window_, QStringLiteral("window.__alerts")), QStringLiteral("ok:undefined"));
  }

  void cleanupTestCase() { shell_.reset(); }

 private:
  void catch_alerts() {
    test::settle(window_, QStringLiteral("window.alert = m => (window.__alerts = window.__alerts || []).push(m)"));
  }
};

int main(int argc, char *argv[]) {
  tessivo::platform::register_asset_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  TestPageScript test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_page_script.moc"
