// Which outside addresses the workbench may leave for.
#include <QtTest>

#include "../link_cases.h"
#include "core/link_policy.h"
#include "core/predicates.h"

using namespace tessivo;

class TestLinkPolicy : public QObject {
  Q_OBJECT

 private slots:
  void allowlist_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<bool>("page_takes_over");
    QTest::addColumn<bool>("explained");
    QTest::addColumn<QString>("hand_over");
    QTest::addColumn<bool>("hand_over_allowed");
    for (const test::LinkCase &row : test::link_cases())
      QTest::newRow(row.name) << row.address << row.native << row.page << (row.why != nullptr) << row.hand_over()
                              << (row.why ? row.why->client_allows_hand_over : row.native);
  }
  void allowlist() {
    QFETCH(QString, address);
    QFETCH(bool, allowed);
    QFETCH(bool, page_takes_over);
    QFETCH(bool, explained);
    QFETCH(QString, hand_over);
    QFETCH(bool, hand_over_allowed);
    QCOMPARE(core::is_allowed_external_link(QUrl(address)), allowed);
    // The page script runs through the same rows in the engine. A row where the two rules part
    // says why, and only such a row.
    QCOMPARE(explained, allowed != page_takes_over);
    // What the client really judges is the page's hand-over: the browser's form of the link.
    if (page_takes_over) QCOMPARE(core::is_allowed_external_link(QUrl(hand_over)), hand_over_allowed);
  }

  void post_hosts() {
    QVERIFY(core::is_post_host(QUrl(QStringLiteral("https://xhslink.com/x"))));
    QVERIFY(!core::is_post_host(QUrl(QStringLiteral("https://alipay.com/x"))));
  }

  // Downloads, the clipboard and notifications are the service's pages' in the workbench alone.
  void page_powers_data() {
    QTest::addColumn<QString>("label");
    QTest::addColumn<QUrl>("page");
    QTest::addColumn<bool>("powers");
    QTest::newRow("the workbench") << "main" << core::service_url(QStringLiteral("/app/")) << true;
    QTest::newRow("the isolated test page")
        << "main" << QUrl(QStringLiteral("tessivo://localhost/blank-test.html")) << false;
    QTest::newRow("the startup page") << "startup" << QUrl(QStringLiteral("tessivo://localhost/index.html")) << false;
    QTest::newRow("a service page elsewhere") << "post_viewer" << core::service_url(QStringLiteral("/app/")) << false;
    QTest::newRow("a post") << "post_viewer" << QUrl(QStringLiteral("https://www.xiaohongshu.com/explore/1")) << false;
  }
  void page_powers() {
    QFETCH(QString, label);
    QFETCH(QUrl, page);
    QFETCH(bool, powers);
    const platform::PagePowers given = core::page_powers(label, page);
    QCOMPARE(given.downloads, powers);
    QCOMPARE(given.clipboard, powers);
    QCOMPARE(given.notifications, powers);
  }
};

QTEST_GUILESS_MAIN(TestLinkPolicy)
#include "tst_link_policy.moc"
