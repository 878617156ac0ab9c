// Outside links from the demo workbench in the real client: the default browser, the post
// viewer, and everything else refused.
#include <QtTest>

#include "support/page_helpers.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

using namespace std::chrono_literals;

#ifdef TESSIVO_STANDIN_SCRIPT

namespace {

const QString viewer_title = QStringLiteral("小红书原帖 - Tessivo内置查看器");

}  // namespace

class TestOutsideLinks : public QObject {
  Q_OBJECT

  std::unique_ptr<WorkbenchRig> rig_;

  void click(const char *id) {
    rig_->workbench().evaluate(QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
  }
  QStringList page_targets(const QString &containing) {
    QStringList found;
    for (const QJsonValue &target : rig_->client().targets())
      if (target[QStringLiteral("type")].toString() == QLatin1String("page") &&
          target[QStringLiteral("url")].toString().contains(containing))
        found << target[QStringLiteral("url")].toString();
    return found;
  }

 private slots:
  void initTestCase() {
    rig_ = make_standin_rig();
    QVERIFY(rig_->start_service());
    rig_->install();
    QVERIFY2(rig_->start(true), qPrintable(rig_->client().diagnostics()));
  }

  void allowed_links_go_to_the_default_browser() {
    click("link-payment");
    click("link-image-search");
    click("link-download");
    click("link-wrapped");
    QTRY_COMPARE_WITH_TIMEOUT(rig_->opened_in_browser().size(), 4, 10000);
    // Each hand-over starts its own opener, so they may finish in any order.
    QStringList opened = rig_->opened_in_browser();
    opened.sort();
    QStringList expected{"https://www.alipay.com/", "https://image.baidu.com/search/index?tn=baiduimage&word=%E6%89%8B%E6%9C%BA",
                         rig_->origin() + "/downloads/windows/", "https://www.alipay.com/"};
    expected.sort();
    QCOMPARE(opened, expected);
  }

  void other_links_go_nowhere() {
    const QString here = text_of(rig_->workbench(), QStringLiteral("location.href"));
    click("link-plain");
    click("link-blank");
    QTest::qWait(1000);
    QCOMPARE(text_of(rig_->workbench(), QStringLiteral("location.href")), here);
    QVERIFY(page_targets(QStringLiteral("example.com")).isEmpty());
    QCOMPARE(rig_->opened_in_browser().size(), 4);

    QCOMPARE(invoke(rig_->workbench(), "open_external_action", "{url: 'https://example.com/'}"),
             QStringLiteral("err:仅允许客户端打开官方下载、原帖、找图及支付入口。"));
    QCOMPARE(invoke(rig_->workbench(), "open_external_action", "{url: '/downloads/windows/'}"), QStringLiteral("err:链接地址无效。"));
    QCOMPARE(invoke(rig_->startup(), "open_external_action", "{url: 'https://www.alipay.com/'}"),
             QStringLiteral("err:仅允许客户端打开官方下载、原帖、找图及支付入口。"));
    QCOMPARE(invoke(rig_->workbench(), "open_client_download", "{}"), QStringLiteral("err:请从本地启动页下载安装。"));
    QCOMPARE(invoke(rig_->startup(), "open_client_download", "{}"), QStringLiteral("ok:null"));
    QTRY_COMPARE(rig_->opened_in_browser().last(), rig_->origin() + "/downloads/windows/");
  }

  void posts_open_in_the_post_viewer() {
    click("link-xhs");
    QTRY_COMPARE_WITH_TIMEOUT(page_targets(QStringLiteral("xiaohongshu.com")).size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(viewer_title), 5000);
    auto viewer = rig_->client().wait_for_page([](const QUrl &url) { return url.host() == QLatin1String("www.xiaohongshu.com"); });
    QVERIFY(viewer);
    // The viewer's pages get neither the page script nor any way to call the client.
    QCOMPARE(text_of(*viewer, "typeof window.__XHS_INVOKE__ + ' ' + typeof window.qt + ' ' + typeof window.__IS_DESKTOP_CLIENT__"),
             QStringLiteral("undefined undefined undefined"));
    QCOMPARE(text_of(*viewer, "window.innerWidth + 'x' + window.innerHeight"), QStringLiteral("980x780"));

    // A second post reuses the viewer.
    rig_->workbench().evaluate(QStringLiteral(
        "window.open('https://www.xiaohongshu.com/explore/second')"));
    QTRY_VERIFY_WITH_TIMEOUT(page_targets(QStringLiteral("/explore/second")).size() == 1, 10000);
    QCOMPARE(page_targets(QStringLiteral("xiaohongshu.com")).size(), 1);
    QVERIFY(rig_->opened_in_browser().filter(QStringLiteral("xiaohongshu")).isEmpty());
  }
};

#else

class TestOutsideLinks : public QObject {
  Q_OBJECT
 private slots:
  void needs_the_stand_in_service() { QSKIP("build with scripts/test.sh to point the client at the stand-in service"); }
};

#endif

QTEST_MAIN(TestOutsideLinks)
#include "tst_outside_links.moc"
