// The page script every startup and workbench page runs first, in the real engine: error capture
// and the routing of allowed outside links to the client.
#include <QtTest>

#include "app/command_table.h"
#include "core/app_config.h"
#include "core/page_callbacks.h"
#include "engine_page.h"
#include "platform/asset_scheme.h"
#include "platform/web_shell.h"
#include "startup/startup_window.h"

using namespace tessivo;

class TestPageScript : public QObject {
  Q_OBJECT

  QTemporaryDir data_;
  std::unique_ptr<platform::WebShell> shell_;
  platform::Window *window_ = nullptr;
  QStringList handed_over_;

 private slots:
  void initTestCase() {
    shell_ = std::make_unique<platform::WebShell>(
        platform::ShellConfig{QStringLiteral("tessivo-test"), data_.path(), app::remote_command_access,
                              core::config::open_pattern()},
        platform::ShellHandlers{.command = [this](const platform::CommandCall &call, platform::Reply reply) {
          handed_over_ << call.name + " " + QString::fromUtf8(call.args_json);
          reply.resolve();
        }});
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
    test::settle(window_, QStringLiteral("window.alert = m => (window.__alerts = window.__alerts || []).push(m)"));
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

  void allowed_links_are_handed_to_the_client_data() {
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("handed_over");  // empty: left to the page
    QTest::newRow("payment") << "https://alipay.com/pay?x=1"
                             << "https://alipay.com/pay?x=1";
    QTest::newRow("payment subdomain") << "https://m.alipay.com/"
                                       << "https://m.alipay.com/";
    QTest::newRow("payment lookalike") << "https://notalipay.com/"
                                       << "";
    QTest::newRow("payment over http") << "http://alipay.com/"
                                       << "";
    QTest::newRow("payment on another port") << "https://alipay.com:8443/"
                                             << "";
    QTest::newRow("payment explicit 443") << "https://alipay.com:443/p"
                                          << "https://alipay.com/p";
    QTest::newRow("post") << "https://www.xiaohongshu.com/explore/1"
                          << "https://www.xiaohongshu.com/explore/1";
    QTest::newRow("post host without www") << "https://xiaohongshu.com/explore/1"
                                           << "";
    QTest::newRow("image search, word of spaces") << "https://image.baidu.com/search/index?tn=baiduimage&word=%20"
                                                  << "https://image.baidu.com/search/index?tn=baiduimage&word=%20";
    QTest::newRow("image search, first tn only") << "https://image.baidu.com/search/index?tn=x&tn=baiduimage&word=cat"
                                                 << "";
    QTest::newRow("wrapped payment") << "/app/out/?url=" +
                                            QString::fromLatin1(QUrl::toPercentEncoding("https://www.alipay.com/p"))
                                     << "https://www.alipay.com/p";
    QTest::newRow("wrapper without slash")
        << "/app/out?url=" + QString::fromLatin1(QUrl::toPercentEncoding("https://www.alipay.com/p")) << "";
    QTest::newRow("wrapper with empty url") << "/app/out/?url="
                                            << "";
    QTest::newRow("relative") << "other.html"
                              << "";
    QTest::newRow("user name") << "https://u@alipay.com/"
                               << "";
  }
  void allowed_links_are_handed_to_the_client() {
    QFETCH(QString, link);
    QFETCH(QString, handed_over);
    handed_over_.clear();
    const QString cancelled = test::settle(
        window_,
        QStringLiteral(
            "(() => { const a = document.createElement('a'); a.href = %1; document.body.appendChild(a);"
            " let pageSaw = false; a.addEventListener('click', () => pageSaw = true);"
            " const notCancelled = a.dispatchEvent(new MouseEvent('click', {bubbles: true, cancelable: true}));"
            " a.remove(); return [!notCancelled, pageSaw]; })()")
            .arg(*core::quote_script_string(link)));
    const bool taken = !handed_over.isEmpty();
    // The page's own click handlers still run either way.
    QCOMPARE(cancelled, taken ? QStringLiteral("ok:[true,true]") : QStringLiteral("ok:[false,true]"));
    if (taken) {
      QTRY_COMPARE(handed_over_, QStringList{"open_external_action {\"url\":\"" + handed_over + "\"}"});
    } else {
      QTest::qWait(50);
      QVERIFY(handed_over_.isEmpty());
    }
  }

  void window_open_routes_allowed_addresses() {
    handed_over_.clear();
    QCOMPARE(test::settle(window_, QStringLiteral("window.open('https://alipay.com/', '_blank') === null")),
             QStringLiteral("ok:true"));
    QTRY_COMPARE(handed_over_, QStringList{QStringLiteral("open_external_action {\"url\":\"https://alipay.com/\"}")});
    handed_over_.clear();
    test::settle(window_, QStringLiteral("window.open('https://example.com/')"));
    QTest::qWait(50);
    QVERIFY(handed_over_.isEmpty());
    QCOMPARE(test::settle(window_, QStringLiteral("window.__alerts")), QStringLiteral("ok:undefined"));
  }

  void cleanupTestCase() { shell_.reset(); }
};

int main(int argc, char *argv[]) {
  tessivo::platform::register_asset_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  TestPageScript test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_page_script.moc"
