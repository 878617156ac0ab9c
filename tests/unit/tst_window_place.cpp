// Where the workbench window comes back at the next start when the screens have changed since:
// a place the user can still reach stays, one that is not comes onto the nearest screen.
#include <QtTest>

#include "platform/desktop/window_place.h"

using tessivo::platform::place_on_screens;

class TestWindowPlace : public QObject {
  Q_OBJECT

 private slots:
  void a_place_on_the_screens_of_this_start_data() {
    QTest::addColumn<QRect>("saved");
    QTest::addColumn<QList<QRect>>("screens");
    QTest::addColumn<QRect>("placed");
    const QRect laptop(0, 0, 1920, 1040);
    const QRect right_monitor(1920, 0, 2560, 1400);
    QTest::newRow("on its screen") << QRect(100, 80, 1440, 900) << QList{laptop} << QRect(100, 80, 1440, 900);
    QTest::newRow("on the second screen")
        << QRect(2200, 200, 1440, 900) << QList{laptop, right_monitor} << QRect(2200, 200, 1440, 900);
    QTest::newRow("partly off the edge, title bar reachable")
        << QRect(1700, 300, 1440, 900) << QList{laptop} << QRect(1700, 300, 1440, 900);
    QTest::newRow("across two screens") << QRect(1500, 100, 1440, 900) << QList{laptop, right_monitor}
                                        << QRect(1500, 100, 1440, 900);
    // The monitor it was on has gone: onto the laptop's screen, as near as it fits.
    QTest::newRow("its screen gone") << QRect(2200, 200, 1440, 900) << QList{laptop} << QRect(480, 140, 1440, 900);
    QTest::newRow("far off every screen") << QRect(-9000, -9000, 1440, 900) << QList{laptop} << QRect(0, 32, 1440, 900);
    QTest::newRow("title bar above the screen")
        << QRect(200, -400, 1440, 900) << QList{laptop} << QRect(200, 32, 1440, 900);
    QTest::newRow("only a sliver on screen")
        << QRect(1880, 100, 1440, 900) << QList{laptop} << QRect(480, 100, 1440, 900);
    QTest::newRow("larger than the screen it comes onto")
        << QRect(5000, 0, 2500, 1400) << QList{laptop, right_monitor} << QRect(1980, 32, 2500, 1368);
    QTest::newRow("nearest of two") << QRect(-3000, 500, 1440, 900) << QList{right_monitor, laptop}
                                    << QRect(0, 140, 1440, 900);
    QTest::newRow("no screens known") << QRect(-9000, 0, 1440, 900) << QList<QRect>{} << QRect(-9000, 0, 1440, 900);
  }
  void a_place_on_the_screens_of_this_start() {
    QFETCH(QRect, saved);
    QFETCH(QList<QRect>, screens);
    QFETCH(QRect, placed);
    QCOMPARE(place_on_screens(saved, screens), placed);
  }
};

QTEST_GUILESS_MAIN(TestWindowPlace)
#include "tst_window_place.moc"
