// A termination signal ends the client's event loop whatever its windows do with a close: with a
// notification area, the workbench and the startup window hide to it instead of closing.
#include <QtTest>

#include <QApplication>
#include <QCloseEvent>
#include <QTimer>
#include <QWidget>
#include <csignal>
#include <memory>

#include "platform/process/termination_signals.h"

namespace {

// What the client's windows do beside a notification area: a close hides them and goes no further.
class HidesToTray : public QWidget {
 protected:
  void closeEvent(QCloseEvent *event) override {
    hide();
    event->ignore();
  }
};

}  // namespace

class TestTerminationSignals : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() { tessivo::platform::quit_on_termination_signals(); }

  void a_signal_ends_the_loop_while_windows_hide_instead_of_closing_data() {
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGHUP") << int(SIGHUP);
  }
  void a_signal_ends_the_loop_while_windows_hide_instead_of_closing() {
    QFETCH(int, signal);
    // Two on screen, as the startup window is beside the workbench while it hands over, or a
    // notice beside either: the first to refuse its close must not keep the loop going.
    std::vector<std::unique_ptr<HidesToTray>> windows;
    for (int i = 0; i < 2; ++i) {
      windows.push_back(std::make_unique<HidesToTray>());
      windows.back()->show();
    }
    QTimer::singleShot(0, [signal] { std::raise(signal); });
    // The fence: a loop the signal did not end is ended here, with a code of its own.
    constexpr int still_running = 99;
    QTimer fence;
    fence.setSingleShot(true);
    QObject::connect(&fence, &QTimer::timeout, [] { QCoreApplication::exit(still_running); });
    fence.start(10000);
    QCOMPARE(QApplication::exec(), 0);
  }
};

QTEST_MAIN(TestTerminationSignals)
#include "tst_termination_signals.moc"
