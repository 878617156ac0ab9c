// Outside links handed over by a page, the post viewer, and the client download page.
#include <QtTest>

#include "command_app.h"
#include "core/predicates.h"
#include "links/external_links.h"
#include "links/messages.h"
#include "startup/hand_over_pace.h"
#include "startup/workbench_window.h"

using namespace tessivo;
using platform::Caller;
using platform::CommandCall;
using platform::Reply;

namespace {

// Sends the command as a page would and returns "ok" or the text of the refusal. The address is
// pasted into the JSON as it is, so a test must not pass one with a quote or a backslash.
struct Harness : test::CommandApp {
  QString open_link(const QString &url, const Caller &caller) {
    return run(QStringLiteral("open_external_action"), QStringLiteral(R"({"url":"%1"})").arg(url).toUtf8(), caller);
  }
};

// A caller is a window's label together with the address it shows. The commands look at both, so
// the tests vary them separately.
Caller workbench() {
  return {QStringLiteral("main"), core::service_url(QStringLiteral("/app/"))};
}
const Caller startup_page{QStringLiteral("startup"), QUrl(QStringLiteral("tessivo://localhost/index.html"))};
const QString refused = QStringLiteral("仅允许客户端打开官方下载、原帖、找图及支付入口。");

}  // namespace

class TestExternalLinks : public QObject {
  Q_OBJECT

 private slots:
  void links_are_checked_again_data() {
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("opened");
    const QString service = core::service_url(QStringLiteral("/app/")).toString();
    QTest::newRow("payment subdomain") << "https://m.alipay.com/pay"
                                       << "main" << service << "ok"
                                       << "https://m.alipay.com/pay";
    QTest::newRow("image search") << "https://image.baidu.com/search/index?tn=baiduimage&word=cat"
                                  << "main" << service << "ok"
                                  << "https://image.baidu.com/search/index?tn=baiduimage&word=cat";
    // The same search address as above, but its word decodes to two spaces and so counts as no
    // word at all.
    QTest::newRow("word of spaces") << "https://image.baidu.com/search/index?tn=baiduimage&word=%20%20"
                                    << "main" << service << refused << "";
    QTest::newRow("outside") << "https://example.com/"
                             << "main" << service << refused << "";
    // An address that is not absolute gets a message of its own, before the question of whether it
    // is allowed.
    QTest::newRow("relative") << "/downloads/windows/"
                              << "main" << service << "链接地址无效。"
                              << "";
    QTest::newRow("from the startup page") << "https://alipay.com/"
                                           << "startup"
                                           << "tessivo://localhost/index.html" << refused << "";
    // The label is the workbench's but the page is a local one, so the label alone does not give
    // the right to open links.
    QTest::newRow("from the isolated test page") << "https://alipay.com/"
                                                 << "main"
                                                 << "tessivo://localhost/blank-test.html" << refused << "";
  }
  void links_are_checked_again() {
    QFETCH(QString, url);
    QFETCH(QString, label);
    QFETCH(QString, page);
    QFETCH(QString, outcome);
    QFETCH(QString, opened);
    Harness h;
    QCOMPARE(h.open_link(url, Caller{label, QUrl(page)}), outcome);
    // An empty column means that the browser must not have been started; a refusal that still
    // opened the link would fail here.
    QCOMPARE(h.shell.opened, opened.isEmpty() ? QStringList() : QStringList{opened});
    QVERIFY(!h.shell.window(QStringLiteral("post_viewer")));
  }

  // A page that navigates to allowed outside addresses in a loop starts the default browser a few
  // times, then at most once a second.
  void navigations_start_the_browser_at_a_pace() {
    Harness h;
    const QUrl post(QStringLiteral("https://www.xiaohongshu.com/explore/1"));
    for (int i = 0; i < 30; ++i) QVERIFY(!startup::workbench_navigation_allowed(h.startup, post));
    QCOMPARE(h.shell.opened.size(), qsizetype(startup::HandOverPace::burst));

    using namespace std::chrono_literals;
    startup::HandOverPace pace;
    const auto start = startup::HandOverPace::Clock::now();
    for (int i = 0; i < 3; ++i) QVERIFY(pace.take(start));
    QVERIFY(!pace.take(start + 10ms));
    QVERIFY(pace.first_refusal());
    QVERIFY(!pace.take(start + 500ms));
    QVERIFY(!pace.first_refusal());  // one line per run of refusals
    QVERIFY(pace.take(start + 1100ms));
    QVERIFY(!pace.take(start + 1200ms));
    QVERIFY(pace.first_refusal());
    // A quiet page earns its few back, no more.
    for (int i = 0; i < 3; ++i) QVERIFY(pace.take(start + 60s));
    QVERIFY(!pace.take(start + 60s));
  }

  void posts_open_in_one_viewer() {
    Harness h;
    QCOMPARE(h.open_link(QStringLiteral("https://www.xiaohongshu.com/explore/1"), workbench()), QStringLiteral("ok"));
    auto *viewer = h.shell.fake(QStringLiteral("post_viewer"));
    QVERIFY(viewer);
    QCOMPARE(viewer->settings.content, QUrl(QStringLiteral("https://www.xiaohongshu.com/explore/1")));
    QCOMPARE(viewer->settings.title, tessivo::links::msg::post_viewer_title);
    QCOMPARE(viewer->settings.inner_size, QSize(980, 780));
    QCOMPARE(viewer->settings.min_inner_size, QSize(640, 480));
    // The viewer shows an outside site, so it gets no script of the client's and no bridge to its
    // commands.
    QVERIFY(viewer->settings.init_script.isEmpty() && !viewer->settings.invoke_bridge &&
            !viewer->settings.navigation_rule);
    QVERIFY(h.shell.opened.isEmpty());

    QCOMPARE(h.open_link(QStringLiteral("https://xhslink.com/a/b"), workbench()), QStringLiteral("ok"));
    // The second link must reuse the window; the pointer taken above still stands for it in the
    // checks that follow.
    QCOMPARE(h.shell.windows.size(), 1u);
    // The window is brought to the front first and then moved to the new address by a script. The
    // list is exact, so opening the first post left no operation in it.
    QCOMPARE(viewer->operations, (QStringList{"unminimize", "show", "focus", "eval"}));
    QCOMPARE(viewer->scripts, QStringList{QStringLiteral("window.location.href = \"https://xhslink.com/a/b\";")});
  }

  void a_viewer_that_cannot_be_built_is_told_in_the_workbench() {
    Harness h;
    // The workbench has to exist before creation is made to fail, or there would be no window to
    // show the message in.
    h.shell.create_window({.label = QStringLiteral("main")});
    h.shell.create_error = QStringLiteral("no memory");
    // Called directly and not as a command, so there is no reply to carry the failure; the alert
    // in the workbench is how the user learns of it, with the shell's reason at its end.
    links::open_post_viewer(h.app, QStringLiteral("https://www.xiaohongshu.com/explore/1"));
    QCOMPARE(h.shell.fake(QStringLiteral("main"))->scripts,
             QStringList{QStringLiteral("window.alert(\"无法打开内置原帖窗口：no memory\");")});
  }

  // When the default browser cannot be started or the viewer cannot be had, the page is told.
  void a_facility_that_fails_is_reported_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("url");
    QTest::addColumn<QString>("caller");
    QTest::addColumn<QString>("outcome");
    QTest::newRow("default browser") << "open_external_action"
                                     << "https://m.alipay.com/pay"
                                     << "main"
                                     << "无法打开系统浏览器，请稍后重试。";
    QTest::newRow("post viewer") << "open_external_action"
                                 << "https://www.xiaohongshu.com/explore/1"
                                 << "main"
                                 << "无法打开内置原帖窗口，请稍后重试。";
    QTest::newRow("download page") << "open_client_download"
                                   << ""
                                   << "startup"
                                   << "无法打开下载入口，请稍后重试。";
  }
  void a_facility_that_fails_is_reported() {
    QFETCH(QString, command);
    QFETCH(QString, url);
    QFETCH(QString, caller);
    QFETCH(QString, outcome);
    Harness h;
    // Both failures are set for all rows, so a row only names its command and address, and each
    // path must turn its failure into its own message.
    h.shell.open_error = QStringLiteral("no handler");
    h.shell.refuse_posts = true;
    // The download command takes no address, so an empty column sends an empty object.
    const QJsonObject args = url.isEmpty() ? QJsonObject() : QJsonObject{{"url", url}};
    QCOMPARE(h.run(command, QJsonDocument(args).toJson(QJsonDocument::Compact),
                   caller == QLatin1String("main") ? workbench() : startup_page),
             outcome);
    QVERIFY(h.shell.opened.isEmpty() && h.shell.windows.empty());
  }

  // A viewer whose renderer died shows its post again; one that dies again within the minute goes.
  void a_viewer_whose_page_dies_comes_back_once() {
    Harness h;
    QCOMPARE(h.open_link(QStringLiteral("https://www.xiaohongshu.com/explore/1"), workbench()), QStringLiteral("ok"));
    auto *viewer = h.shell.fake(QStringLiteral("post_viewer"));
    QVERIFY(viewer);
    // Two deaths in quick succession: the first reloads the post and the second closes the window,
    // so a page that keeps crashing cannot loop.
    links::recover_post_viewer(*viewer);
    links::recover_post_viewer(*viewer);
    QCOMPARE(viewer->operations, (QStringList{"reload", "close"}));
    // A new viewer starts with a clean count.
    links::recover_post_viewer(*viewer);
    // The same fake window stands in for a new viewer. Closing must have cleared the count, or
    // this third death would close it again instead of reloading.
    QCOMPARE(viewer->operations.last(), QStringLiteral("reload"));
  }

  void the_download_page_opens_from_the_startup_page_only() {
    Harness h;
    QCOMPARE(h.run(QStringLiteral("open_client_download"), "{}", workbench()),
             QStringLiteral("请从本地启动页下载安装。"));
    // The right window is not enough: it must also show the startup page itself, not another local
    // page.
    QCOMPARE(h.run(QStringLiteral("open_client_download"), "{}",
                   Caller{QStringLiteral("startup"), QUrl(QStringLiteral("tessivo://localhost/blank-test.html"))}),
             QStringLiteral("请从本地启动页下载安装。"));
    QVERIFY(h.shell.opened.isEmpty());
    QCOMPARE(h.run(QStringLiteral("open_client_download"), "{}", startup_page), QStringLiteral("ok"));
    // The caller sends no address; the client builds it from its own service address, so a page
    // cannot choose what is opened.
    QCOMPARE(h.shell.opened, QStringList{core::service_url(QStringLiteral("/downloads/windows/")).toString()});
  }
};

QTEST_GUILESS_MAIN(TestExternalLinks)
#include "tst_external_links.moc"
