// The workbench window where the user left it: its size, place and maximised state come back at
// the next start (no window manager runs on the test display: the test moves, resizes and
// maximises the window as one would), a place no screen shows any more comes onto the screen, and
// the first start keeps its centred 1440 × 900.
#include <QtTest>

#include <QStyle>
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

using tessivo::startup::msg::startup_title;
using tessivo::startup::msg::workbench_title;

const QStringList maximized_states{QStringLiteral("_NET_WM_STATE_MAXIMIZED_VERT"),
                                   QStringLiteral("_NET_WM_STATE_MAXIMIZED_HORZ")};

QRect display() {
  const auto size = xdotool({QStringLiteral("getdisplaygeometry")});
  if (!size) return {};
  return QRect(0, 0, size->section(u' ', 0, 0).toInt(), size->section(u' ', 1, 1).toInt());
}

QRect geometry_of(unsigned long window) {
  return window_geometry(window).value_or(QRect());
}

}  // namespace

class TestWindowGeometry : public QObject {
  Q_OBJECT

  std::unique_ptr<WorkbenchRig> rig_;

  QString settings_file() const {
    return rig_->client().xdg_data_home() + QStringLiteral("/com.brennick.tessivo/window-settings.ini");
  }

  QVariant stored(const char *key) const { return QSettings(settings_file(), QSettings::IniFormat).value(key); }

  // The workbench window on screen once the workbench has loaded; 0 if it never came.
  unsigned long start_to_workbench() {
    if (!rig_->start(true)) return 0;
    unsigned long window = 0;
    wait_until([&] { return (window = visible_window(workbench_title)) != 0; }, 10s);
    return window;
  }

  // Ends the client as the system does at logout (through its event loop, as the tray's quit).
  bool terminate() {
    if (!rig_->client().send_signal(SIGTERM)) return false;
    return rig_->client().wait_for_exit(20s) == 0;
  }

 private slots:
  void initTestCase() {
    rig_ = make_standin_rig();
    QVERIFY(rig_->start_service());
    rig_->install();
  }
  void cleanupTestCase() { rig_.reset(); }

  void the_place_the_user_gave_comes_back() {
    unsigned long window = start_to_workbench();
    QVERIFY2(window, qPrintable(rig_->client().diagnostics()));
    // The first start: 1440 × 900, centred.
    const QRect screen = display();
    QCOMPARE(geometry_of(window), QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, QSize(1440, 900), screen));

    const QRect placed(37, 51, 1100, 760);
    xdotool({QStringLiteral("windowmove"), QString::number(window), QString::number(placed.x()),
             QString::number(placed.y())});
    xdotool({QStringLiteral("windowsize"), QString::number(window), QString::number(placed.width()),
             QString::number(placed.height())});
    QTRY_COMPARE(geometry_of(window), placed);
    // Kept once the window has settled.
    QTRY_COMPARE(stored("geometry/main").toRect(), placed);
    QVERIFY(terminate());

    window = start_to_workbench();
    QVERIFY(window);
    QCOMPARE(geometry_of(window), placed);
    QVERIFY(!window_states(window).contains(maximized_states.front()));
  }

  void a_maximised_window_comes_back_maximised() {
    unsigned long window = visible_window(workbench_title);
    QVERIFY(window);
    // What a window manager does when the user maximises it: it says so on the window.
    QVERIFY(set_window_states(window, maximized_states));
    QTRY_VERIFY(stored("maximized/main").toBool());
    QVERIFY(terminate());

    window = start_to_workbench();
    QVERIFY(window);
    const QStringList states = window_states(window);
    for (const QString &state : maximized_states) QVERIFY2(states.contains(state), qPrintable(states.join(u' ')));
    // Its place to go back to is the one from before.
    QCOMPARE(stored("geometry/main").toRect(), QRect(37, 51, 1100, 760));
  }

  // The monitor it was on is gone: the window comes onto the screen there is.
  void a_place_off_every_screen_comes_onto_the_screen() {
    QVERIFY(terminate());
    {
      QSettings settings(settings_file(), QSettings::IniFormat);
      settings.setValue("geometry/main", QRect(5200, 3100, 1200, 800));
      settings.setValue("maximized/main", false);
    }
    const unsigned long window = start_to_workbench();
    QVERIFY(window);
    const auto placed = window_geometry(window);
    QVERIFY(placed);
    QCOMPARE(placed->size(), QSize(1200, 800));
    QVERIFY2(display().contains(*placed), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                         .arg(placed->x())
                                                         .arg(placed->y())
                                                         .arg(placed->width())
                                                         .arg(placed->height())));
  }

  // Hidden to the tray while moved, never kept off screen: the place is the one it left with.
  void the_place_is_kept_when_the_window_goes() {
    const unsigned long window = visible_window(workbench_title);
    QVERIFY(window);
    const QRect placed(120, 90, 1300, 800);
    xdotool({QStringLiteral("windowmove"), QString::number(window), QString::number(placed.x()),
             QString::number(placed.y())});
    xdotool({QStringLiteral("windowsize"), QString::number(window), QString::number(placed.width()),
             QString::number(placed.height())});
    QTRY_COMPARE(geometry_of(window), placed);
    // Closed with its close button (no tray here: the client ends, as its last window went).
    QVERIFY(ask_window_to_close(window));
    QCOMPARE(rig_->client().wait_for_exit(20s), 0);
    QCOMPARE(stored("geometry/main").toRect(), placed);
  }

  // Without a notification area there is no tray to start in: a start at login shows the startup
  // window as any start does.
  void a_start_at_login_without_a_tray_shows_the_startup_window() {
    rig_->client().set_arguments({QStringLiteral("--autostart")});
    QVERIFY(rig_->start(false));
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(startup_title) || visible_window_titled(workbench_title), 10000);
    rig_->client().set_arguments({});
  }
};

#else

class TestWindowGeometry : public QObject {
  Q_OBJECT
 private slots:
  void needs_the_stand_in_service() { QSKIP("build with scripts/test.sh to point the client at the stand-in service"); }
};

#endif

QTEST_MAIN(TestWindowGeometry)
#include "tst_window_geometry.moc"
