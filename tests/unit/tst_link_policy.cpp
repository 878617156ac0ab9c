// Which outside addresses the workbench may leave for.
#include <QtTest>

#include "../link_cases.h"
#include "core/link_policy.h"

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
};

QTEST_GUILESS_MAIN(TestLinkPolicy)
#include "tst_link_policy.moc"
