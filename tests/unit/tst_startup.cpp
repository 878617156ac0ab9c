// The startup window, the initialization script, and what the tray and close button do.
#include <QtTest>

#include "app/tray_handler.h"
#include "command_app.h"
#include "startup/messages.h"
#include "startup/startup_window.h"

using namespace tessivo;

namespace {

using Harness = test::CommandApp;

// Closes the part of the script whose length the test knows; whatever comes after it is the page
// script.
const QString prelude_end = QStringLiteral(";window.__XHS_PAGE_ERRORS__=[];");

}  // namespace

// Each test builds its own fake shell or harness, so windows, exit code and startup record start
// afresh. The smoke scenario variable belongs to the process, and the test that sets it clears it
// again.
class TestStartup : public QObject {
  Q_OBJECT

 private slots:
  void startup_window_settings() {
    test::FakeShell shell;
    // Checked first because the lines below read the settings of the window this call created.
    QVERIFY(startup::create_startup_window(shell));
    const auto &settings = shell.fake(QStringLiteral("startup"))->settings;
    QCOMPARE(settings.content, QUrl(QStringLiteral("tessivo://localhost/index.html")));
    QCOMPARE(settings.title, tessivo::startup::msg::startup_title);
    QCOMPARE(settings.inner_size, QSize(760, 560));
    QCOMPARE(settings.min_inner_size, QSize(640, 480));
    QVERIFY(settings.resizable && settings.centered && settings.visible && settings.invoke_bridge);
    QVERIFY(settings.init_script.startsWith(QStringLiteral("window.__IS_DESKTOP_CLIENT__=true;")));

    // The rule is called directly, without navigating. A query and fragment do not matter to it,
    // but the host alone is not enough: another page on the same host is refused.
    const auto &rule = settings.navigation_rule;
    QVERIFY(rule(QUrl(QStringLiteral("tessivo://localhost/index.html?x#y"))));
    QVERIFY(!rule(QUrl(QStringLiteral("tessivo://localhost/blank-test.html"))));
    QVERIFY(!rule(QUrl(QStringLiteral("https://example.com/"))));
  }

  void a_refused_window_fails_start_up() {
    test::FakeShell shell;
    // Makes the fake shell refuse the window; its message has to reach the caller unchanged.
    shell.create_error = QStringLiteral("no display");
    const auto created = startup::create_startup_window(shell);
    QVERIFY(!created);
    QCOMPARE(created.error(), QStringLiteral("no display"));
  }

  void init_script_prelude_data() {
    QTest::addColumn<QByteArray>("scenario");
    QTest::addColumn<QString>("literal");
    QTest::newRow("unset") << QByteArray() << "null";
    QTest::newRow("load-timeout") << QByteArray("load-timeout") << "\"load-timeout\"";
    // A value that is set but not recognized gives the same null as no value, rather than being
    // passed on to the page.
    QTest::newRow("other case") << QByteArray("Retry") << "null";
  }
  void init_script_prelude() {
    QFETCH(QByteArray, scenario);
    QFETCH(QString, literal);
    // A null array stands for "unset" here, which is why the first row uses QByteArray().
    if (scenario.isNull())
      qunsetenv("XHS_DESKTOP_SMOKE_SCENARIO");
    else
      qputenv("XHS_DESKTOP_SMOKE_SCENARIO", scenario);
    const QString script = startup::build_init_script();
    // Cleared before the first check, since a failing check returns at once and would leave the
    // value to later tests.
    qunsetenv("XHS_DESKTOP_SMOKE_SCENARIO");
    // The literal brings its own quotes, so load-timeout arrives as a JavaScript string while null
    // stays bare.
    const QString prelude =
        QStringLiteral("window.__IS_DESKTOP_CLIENT__=true;window.__XHS_SMOKE_SCENARIO__=") + literal + prelude_end;
    QVERIFY2(script.startsWith(prelude), qPrintable(script.left(120)));
    // The page script follows, built for this service and with every placeholder filled.
    const QString page_script = script.mid(prelude.size());
    // The cut above goes by length alone, so these two checks mean something only once the prelude
    // has matched.
    QVERIFY(page_script.contains(QStringLiteral("unwrapCloudRedirect")));
    // This fails on a single @ anywhere in the page script, even one in a comment or a string.
    QVERIFY(!page_script.contains(QLatin1Char('@')));
  }

  void close_button_hides_startup_and_workbench_only() {
    Harness h;
    for (const char *label : {"startup", "main", "post_viewer"})
      h.shell.create_window({.label = QString::fromLatin1(label)});
    // The last argument says that there is a tray. An answer of false means the window was hidden
    // and must not close; true lets the close go ahead.
    QVERIFY(!app::handle_close_requested(h.features, *h.shell.fake(QStringLiteral("startup")), true));
    QVERIFY(!h.shell.fake(QStringLiteral("startup"))->visible);
    QVERIFY(h.startup.state->hidden_to_tray());
    QVERIFY(h.shell.fake(QStringLiteral("main"))->visible);  // the other window keeps its state

    // Clears the flag that closing the startup window set, so the check after the viewer's close
    // shows whether that close set it again.
    h.startup.state->show_from_tray();
    QVERIFY(app::handle_close_requested(h.features, *h.shell.fake(QStringLiteral("post_viewer")), true));
    QVERIFY(!h.startup.state->hidden_to_tray());

    // The returned call has to stay in a variable: the record counts as replacing only while the
    // call is held. Otherwise this close would hide the main window instead of letting it go.
    const auto replacing = h.startup.state->begin_open();
    replacing->begin_replacing();
    QVERIFY(app::handle_close_requested(h.features, *h.shell.fake(QStringLiteral("main")), true));
  }

  // Without a notification area nothing could bring a hidden window back: the last window on
  // screen ends the client when it is closed, through the tray's quit; any other is hidden.
  void without_a_tray_the_last_window_quits_data() {
    QTest::addColumn<QString>("closed");
    QTest::addColumn<QStringList>("shown");  // the client's windows on screen besides it
    QTest::addColumn<bool>("replacing");
    QTest::addColumn<bool>("quits");
    QTest::newRow("startup alone") << "startup" << QStringList{} << false << true;
    QTest::newRow("workbench alone, startup hidden") << "main" << QStringList{} << false << true;
    QTest::newRow("workbench with the viewer open") << "main" << QStringList{"post_viewer"} << false << false;
    QTest::newRow("viewer with the workbench open") << "post_viewer" << QStringList{"main"} << false << false;
    QTest::newRow("viewer after the workbench was closed") << "post_viewer" << QStringList{} << false << true;
    QTest::newRow("startup while the workbench is on screen") << "startup" << QStringList{"main"} << false << false;
    // Nothing else is on screen here either, yet the client must not quit, because a new workbench
    // is about to follow.
    QTest::newRow("old workbench while it is replaced") << "main" << QStringList{} << true << false;
  }
  void without_a_tray_the_last_window_quits() {
    QFETCH(QString, closed);
    QFETCH(QStringList, shown);
    QFETCH(bool, replacing);
    QFETCH(bool, quits);
    Harness h;
    // All three windows exist in every row, and only their visibility differs, so a hidden window
    // must not count as one still on screen.
    for (const char *label : {"startup", "main", "post_viewer"}) {
      h.shell.create_window({.label = QString::fromLatin1(label)});
      h.shell.fake(QString::fromLatin1(label))->visible = shown.contains(QString::fromLatin1(label));
    }
    // Set after the loop, which has just hidden this window because "shown" does not list it.
    h.shell.fake(closed)->visible = true;
    // An open_workbench that closes the old workbench in order to build a new one.
    const auto opening = replacing ? h.startup.state->begin_open() : nullptr;
    if (opening) opening->begin_replacing();
    const bool goes_ahead = app::handle_close_requested(h.features, *h.shell.fake(closed), false);
    // The harness holds -1 until something asks to exit, so -1 means that the client keeps
    // running.
    QCOMPARE(h.exit_code, quits ? 0 : -1);
    QCOMPARE(h.tray_removed, quits);
    // A window that stays is handled as with a tray: the two main windows hide, the viewer and a
    // replaced workbench close.
    if (!quits) {
      QCOMPARE(goes_ahead, replacing || closed == QLatin1String("post_viewer"));
      // A close that goes ahead leaves the window visible at this point, as the handler only gives
      // permission. The startup window with the workbench open answers false and is hidden; the
      // viewer with the workbench open answers true and is untouched.
      QCOMPARE(h.shell.fake(closed)->visible, goes_ahead);
    }
  }

  void tray_show_brings_back_the_chosen_window() {
    Harness h;
    for (const char *label : {"startup", "main"}) h.shell.create_window({.label = QString::fromLatin1(label)});
    h.startup.state->hide_to_tray();
    app::handle_tray_event(h.features, {platform::TrayEvent::Kind::LeftClick, {}});
    QVERIFY(!h.startup.state->hidden_to_tray());
    // The whole list is compared, so the order counts and an additional operation would fail the
    // test.
    QCOMPARE(h.shell.fake(QStringLiteral("startup"))->operations, (QStringList{"unminimize", "show", "focus"}));
    QVERIFY(h.shell.fake(QStringLiteral("main"))->operations.isEmpty());

    // Only a ready report carrying the current load's id is counted, so the id from begin_load is
    // passed on. From then on "show" picks the main window.
    const std::uint64_t load = h.startup.state->begin_load(QUrl(QStringLiteral("https://service.test/app/")));
    QVERIFY(h.startup.state->report_ready(load));  // the workbench has reported ready
    app::handle_tray_event(h.features, {platform::TrayEvent::Kind::MenuItem, QStringLiteral("show")});
    QCOMPARE(h.shell.fake(QStringLiteral("main"))->operations, (QStringList{"unminimize", "show", "focus"}));
  }

  void tray_hide_and_quit() {
    Harness h;
    h.shell.create_window({.label = QStringLiteral("startup")});
    app::handle_tray_event(h.features, {platform::TrayEvent::Kind::MenuItem, QStringLiteral("hide")});
    QVERIFY(h.startup.state->hidden_to_tray());
    QVERIFY(!h.shell.fake(QStringLiteral("startup"))->visible);

    // Neither an event of another kind nor an unknown menu id may end the client.
    app::handle_tray_event(h.features, {platform::TrayEvent::Kind::Other, {}});
    app::handle_tray_event(h.features, {platform::TrayEvent::Kind::MenuItem, QStringLiteral("unknown")});
    QCOMPARE(h.exit_code, -1);

    app::handle_tray_event(h.features, {platform::TrayEvent::Kind::MenuItem, QStringLiteral("quit")});
    QVERIFY(h.tray_removed);
    QCOMPARE(h.exit_code, 0);
  }
};

// Runs with a QCoreApplication and no GUI, as the windows are fakes and need no display.
QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
