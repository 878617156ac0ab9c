// The tray on a real notification area under Xvfb (an XEmbed tray host), clicked like a user:
// hide, bring back the right window (from the tray, or by starting the client again), quit with
// helpers running, start with the computer, and export a support bundle.
#include <QtTest>

#include <csignal>

#include "startup/messages.h"
#include "support/page_helpers.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

#ifdef TESSIVO_STANDIN_SCRIPT

namespace {

using tessivo::startup::msg::startup_title;
using tessivo::startup::msg::workbench_title;

bool menu_open() {
  const QList<QRect> windows = product_windows();
  return std::any_of(windows.begin(), windows.end(), [](const QRect &window) { return window.height() > 40; });
}

std::optional<QPoint> tray_icon() {
  const QList<QRect> icons = tray_icons();
  if (icons.isEmpty()) return std::nullopt;
  return icons.first().center();
}

void click_icon(const QPoint &at, int button) {
  xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
           QString::number(button)});
}

// Right click opens the menu; the keyboard picks the item (separators are skipped) once the menu
// is there to take the keys. False if the menu did not open or did not close.
[[nodiscard]] bool choose_from_menu(const QPoint &at, int downs) {
  QStringList keys{QStringLiteral("key")};
  for (int i = 0; i < downs; ++i) keys << QStringLiteral("Down");
  keys << QStringLiteral("Return");
  // A menu is mapped a moment before it holds the keyboard, and keys sent in that moment are
  // lost. The menu closing is what proves the keys were taken; until it does, the menu is closed
  // without a choice and opened again, so the keys always start from a fresh menu.
  for (int attempt = 0; attempt < 5; ++attempt) {
    click_icon(at, 3);
    if (!wait_until(menu_open, 5s)) return false;
    // The menu opens under the pointer; off it, no item is picked by hovering.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("500")});
    xdotool(keys);
    if (wait_until([] { return !menu_open(); }, 2s)) return true;
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    if (!wait_until([] { return !menu_open(); }, 2s)) click_icon(QPoint(5, 500), 1);
    if (!wait_until([] { return !menu_open(); }, 5s)) return false;
  }
  return false;
}

// Chooses 导出诊断信息 and waits for the bundle to arrive in `downloads`. Its notice is a window of
// the product's as tall as a menu, so the menu closing cannot be told from the notice opening:
// the bundle's arrival is what proves the keys were taken.
[[nodiscard]] bool export_from_menu(const QPoint &at, const QDir &downloads) {
  const auto arrived = [&] { return !downloads.entryList({QStringLiteral("*.zip")}, QDir::Files).isEmpty(); };
  for (int attempt = 0; attempt < 5; ++attempt) {
    click_icon(at, 3);
    if (!wait_until(menu_open, 5s)) return false;
    xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("500")});
    xdotool({QStringLiteral("key"), QStringLiteral("Down"), QStringLiteral("Down"), QStringLiteral("Down"),
             QStringLiteral("Down"), QStringLiteral("Return")});
    if (wait_until(arrived, 10s)) return true;
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    if (!wait_until([] { return !menu_open(); }, 5s)) return false;
  }
  return false;
}

}  // namespace

class TestTray : public QObject {
  Q_OBJECT

  std::unique_ptr<WorkbenchRig> rig_;
  QProcess tray_host_;
  QPoint icon_;

  // Starts the installed client once more as the same user: its exit code (-100 if it stays).
  int start_again() {
    ClientRun second(rig_->install_dir() + QStringLiteral("/tessivo"), {}, rig_->client().data_dir());
    if (!second.start()) return -101;
    return second.wait_for_exit(30s).value_or(-100);
  }

 private slots:
  void initTestCase() {
    tray_host_.start(
        QStringLiteral("trayer"),
        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
         QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("200"),
         QStringLiteral("--height"), QStringLiteral("32")});
    if (!tray_host_.waitForStarted(5000)) QSKIP("no XEmbed tray host (trayer) on this machine");
    rig_ = make_standin_rig();
    QVERIFY(rig_->start_service());
    QVERIFY(rig_->service().configure({{"workbench", QJsonObject{{"report", "never"}}}}));
    rig_->install();
    QVERIFY(rig_->start(false));
    // The workbench window is made (off screen) while the startup page waits; a right click at
    // that very moment may open no menu on this display, so the clicks begin once it is there.
    QVERIFY(rig_->client().wait_for_page(
        [&](const QUrl &url) { return url.toString().startsWith(rig_->origin() + "/app/"); }));
    std::optional<QPoint> icon;
    QVERIFY2(wait_until([&] { return (icon = tray_icon()).has_value(); }, 10s), "the tray icon never appeared");
    icon_ = *icon;
  }

  void cleanupTestCase() {
    rig_.reset();
    tray_host_.kill();
    tray_host_.waitForFinished();
  }

  void hide_and_bring_back_the_startup_window() {
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(startup_title), 5000);
    QVERIFY(choose_from_menu(icon_, 2));  // 最小化到托盘
    QTRY_VERIFY_WITH_TIMEOUT(!visible_window_titled(startup_title), 5000);
    click_icon(icon_, 1);
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(startup_title), 5000);
    QVERIFY(choose_from_menu(icon_, 2));
    QTRY_VERIFY_WITH_TIMEOUT(!visible_window_titled(startup_title), 5000);
    QVERIFY(choose_from_menu(icon_, 1));  // 显示工作台
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(startup_title), 5000);
  }

  // The user starts the client again while it sits in the tray: the running copy comes forward.
  void a_second_start_brings_the_startup_window_forward() {
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(startup_title), 5000);
    QVERIFY(choose_from_menu(icon_, 2));
    QTRY_VERIFY_WITH_TIMEOUT(!visible_window_titled(startup_title), 5000);
    QCOMPARE(start_again(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(startup_title), 5000);
    QCOMPARE(tray_icons().size(), 1);
  }

  void once_ready_the_workbench_comes_back() {
    // The workbench reports ready by hand, so the startup window is hidden by the client itself.
    auto workbench = rig_->client().wait_for_page(
        [&](const QUrl &url) { return url.toString().startsWith(rig_->origin() + "/app/"); });
    QVERIFY(workbench);
    QTRY_VERIFY(workbench->evaluate(QStringLiteral("typeof window.__XHS_LOAD_ID__")).value.toString() ==
                QLatin1String("number"));
    QCOMPARE(text_of(*workbench,
                     "__XHS_INVOKE__('report_workbench_ready', {loadId: __XHS_LOAD_ID__, loadedUrl: "
                     "location.href}).then(() => 'ok', e => e)"),
             QStringLiteral("ok"));
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(workbench_title), 5000);
    QVERIFY(choose_from_menu(icon_, 2));
    QTRY_VERIFY_WITH_TIMEOUT(!visible_window_titled(workbench_title), 5000);
    QVERIFY(!visible_window_titled(startup_title));
    click_icon(icon_, 1);
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(workbench_title), 5000);
    QVERIFY(!visible_window_titled(startup_title));
  }

  void once_ready_a_second_start_brings_the_workbench_forward() {
    QVERIFY(choose_from_menu(icon_, 2));
    QTRY_VERIFY_WITH_TIMEOUT(!visible_window_titled(workbench_title), 5000);
    QCOMPARE(start_again(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(workbench_title), 5000);
    QVERIFY(!visible_window_titled(startup_title));
    QCOMPARE(tray_icons().size(), 1);
  }

  void quit_stops_every_helper_and_exits_cleanly() {
    auto workbench = rig_->client().wait_for_page(
        [&](const QUrl &url) { return url.toString().startsWith(rig_->origin() + "/app/"); });
    QVERIFY(workbench);
    QVERIFY(rig_->plan({{"login", QJsonArray{QJsonObject{{"spawn", QJsonObject{{"sleep_ms", 60000}}}},
                                             QJsonObject{{"hang", true}}}}}));
    QVERIFY(
        text_of(*workbench, "__XHS_INVOKE__('start_local_worker', {nodeToken: 'x'.repeat(20)})").contains("started"));
    QVERIFY(text_of(*workbench, "__XHS_INVOKE__('start_camoufox_login')").startsWith("login-"));
    QList<qint64> pids;
    QVERIFY(wait_until(
        [&] {
          pids.clear();
          bool spawned = false;
          for (const QJsonObject &line : rig_->helper_log()) {
            if (line.contains("spawned")) {
              pids << line.value("spawned").toInteger();
              spawned = true;
            } else if (line.contains("mode"))
              pids << line.value("pid").toInteger();
          }
          return spawned && pids.size() >= 3;
        },
        10s));
    // Written right before the quit, so nothing of it has reached the disk on the engine's own schedule.
    QCOMPARE(text_of(*workbench,
                     "document.cookie = 'session=tray; Max-Age=86400; Path=/; Secure';"
                     " localStorage.setItem('draft', 'tray'); 'written'"),
             QStringLiteral("written"));
    QVERIFY(choose_from_menu(icon_, 5));  // 退出Tessivo
    const auto code = rig_->client().wait_for_exit(20s);
    QVERIFY(code);
    QCOMPARE(*code, 0);
    for (const qint64 pid : pids) QTRY_VERIFY2(!process_alive(pid), qPrintable(QString::number(pid)));

    QVERIFY(rig_->client().start());
    auto again = rig_->client().wait_for_page(
        [&](const QUrl &url) { return url.toString().startsWith(rig_->origin() + "/app/"); });
    QVERIFY(again);
    // Read once the page has loaded: until then the engine may still replace the document.
    QTRY_COMPARE_WITH_TIMEOUT(text_of(*again,
                                      "document.readyState === 'complete' ? document.cookie + '|' + "
                                      "localStorage.getItem('draft') : ''"),
                              QStringLiteral("session=tray|tray"), 10000);
  }

  // 开机启动 from the tray writes the user's autostart entry, which starts this program at login in
  // the tray; chosen again, the entry goes.
  void start_at_login_is_chosen_from_the_tray() {
    std::optional<QPoint> icon;
    QVERIFY2(wait_until([&] { return (icon = tray_icon()).has_value(); }, 10s), "the tray icon never appeared");
    icon_ = *icon;
    const QString entry = rig_->client().xdg_config_home() + QStringLiteral("/autostart/com.brennick.tessivo.desktop");
    QVERIFY(!QFileInfo::exists(entry));
    QVERIFY(choose_from_menu(icon_, 3));  // 开机启动
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(entry), 5000);
    QFile file(entry);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY2(text.split(u'\n').contains(
                 QStringLiteral("Exec=\"%1\" --autostart")
                     .arg(QFileInfo(rig_->install_dir() + QStringLiteral("/tessivo")).canonicalFilePath())),
             qPrintable(text));
    QVERIFY(choose_from_menu(icon_, 3));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(entry), 5000);
  }

  // Started at login: the startup flow runs and the workbench loads and reports ready, but nothing
  // comes forward until the user clicks the tray icon.
  void a_start_at_login_stays_in_the_tray_until_clicked() {
    QVERIFY(choose_from_menu(icon_, 5));  // 退出Tessivo
    QCOMPARE(rig_->client().wait_for_exit(20s), 0);
    rig_->client().set_arguments({QStringLiteral("--autostart")});
    QVERIFY(rig_->client().start());
    rig_->client().set_arguments({});
    auto workbench = rig_->client().wait_for_page(
        [&](const QUrl &url) { return url.toString().startsWith(rig_->origin() + "/app/"); });
    QVERIFY2(workbench, qPrintable(rig_->client().diagnostics()));
    QTRY_VERIFY(workbench->evaluate(QStringLiteral("typeof window.__XHS_LOAD_ID__")).value.toString() ==
                QLatin1String("number"));
    QVERIFY(!visible_window_titled(startup_title));
    QVERIFY(!visible_window_titled(workbench_title));
    // Its page runs as a shown one, as at any start.
    QCOMPARE(text_of(*workbench, "document.visibilityState"), QStringLiteral("visible"));
    QCOMPARE(text_of(*workbench,
                     "__XHS_INVOKE__('report_workbench_ready', {loadId: __XHS_LOAD_ID__, loadedUrl: "
                     "location.href}).then(() => 'ok', e => e)"),
             QStringLiteral("ok"));
    // A round trip through the page after the report: whatever the report put on screen is there.
    QCOMPARE(text_of(*workbench, "'still here'"), QStringLiteral("still here"));
    QVERIFY(!visible_window_titled(workbench_title));
    QVERIFY(!visible_window_titled(startup_title));

    std::optional<QPoint> icon;
    QVERIFY2(wait_until([&] { return (icon = tray_icon()).has_value(); }, 10s), "the tray icon never appeared");
    icon_ = *icon;
    click_icon(icon_, 1);
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(workbench_title), 5000);
    QVERIFY(!visible_window_titled(startup_title));
  }

  // Support asks for the logs: the tray writes one zip into the download folder with the logs, the
  // versions, the settings and this run's record, and nothing else of the data folder, whose
  // secrets (a cookie, web storage, the node token, an account profile) sit right beside them.
  void the_support_bundle_holds_what_support_needs_and_no_secret() {
    const QString cookie = QStringLiteral("bundle-cookie-4d2f9a");
    const QString storage = QStringLiteral("bundle-storage-8c1e7b");
    const QString token = QStringLiteral("bundle-token-5a9e3c71d0f2b846");
    const QString profile = QStringLiteral("bundle-profile-2b7d");
    const QString marker = QStringLiteral("bundle-marker-6f0a");
    const auto is_workbench = [&](const QUrl &url) { return url.toString().startsWith(rig_->origin() + "/app/"); };

    auto workbench = rig_->client().wait_for_page(is_workbench);
    QVERIFY(workbench);
    QTRY_COMPARE_WITH_TIMEOUT(text_of(*workbench, "document.readyState"), QStringLiteral("complete"), 10000);
    // Asked again until it holds: a document the engine replaces meanwhile answers nothing.
    QTRY_COMPARE_WITH_TIMEOUT(
        text_of(*workbench, QStringLiteral("document.cookie = 'bundle=%1; Max-Age=86400; Path=/; Secure';"
                                           " localStorage.setItem('bundle', '%2'); 'written'")
                                .arg(cookie, storage)),
        QStringLiteral("written"), 10000);
    // A quit puts the web profile's stores on disk; the next run has an opener of the test's own,
    // to see what the notice's click opens.
    QVERIFY(choose_from_menu(icon_, 5));  // 退出Tessivo
    const auto code = rig_->client().wait_for_exit(20s);
    QVERIFY(code);
    QCOMPARE(*code, 0);
    QTemporaryDir bin;
    const QString opened = bin.filePath(QStringLiteral("opened"));
    {
      QFile opener(bin.filePath(QStringLiteral("xdg-open")));
      QVERIFY(opener.open(QIODevice::WriteOnly));
      opener.write(QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '%1'\n").arg(opened).toUtf8());
      opener.setPermissions(opener.permissions() | QFileDevice::ExeOwner);
    }
    rig_->client().set_env(QStringLiteral("PATH"), bin.path() + u':' + qEnvironmentVariable("PATH"));
    const QDir data(rig_->client().xdg_data_home() + QStringLiteral("/com.brennick.tessivo"));
    {
      QFile settings(data.filePath(QStringLiteral("window-settings.ini")));
      QVERIFY(settings.open(QIODevice::Append));
      settings.write("[bundle_test]\nseeded=1\n");
    }
    QVERIFY(rig_->client().start());
    workbench = rig_->client().wait_for_page(is_workbench);
    QVERIFY(workbench);
    QTRY_COMPARE_WITH_TIMEOUT(text_of(*workbench,
                                      "document.readyState === 'complete' ? document.cookie + '|' + "
                                      "localStorage.getItem('bundle') : ''")
                                  .contains(cookie + u'|' + storage),
                              true, 10000);
    QVERIFY(invoke(*workbench, QStringLiteral("start_local_worker"),
                   QStringLiteral("{nodeToken: %1}").arg(js_string(token)))
                .startsWith(QStringLiteral("ok:")));
    QVERIFY(data.mkpath(QStringLiteral("account-state/") + profile));
    {
      QFile file(data.filePath(QStringLiteral("account-state/%1/state.json").arg(profile)));
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(marker.toUtf8());
    }
    QFile token_file(data.filePath(QStringLiteral("account-state/node-token")));
    QVERIFY(token_file.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(token_file.readAll()), token);

    std::optional<QPoint> icon;
    QVERIFY(wait_until([&] { return (icon = tray_icon()).has_value(); }, 10s));
    icon_ = *icon;
    const QDir downloads(rig_->client().data_dir() + QStringLiteral("/Downloads"));
    QVERIFY2(export_from_menu(icon_, downloads), "no bundle in the download folder");
    const QStringList zips = downloads.entryList({QStringLiteral("*.zip")}, QDir::Files);
    QCOMPARE(zips.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^Tessivo-诊断信息-\\d{8}-\\d{6}\\.zip$")).match(zips[0]).hasMatch(),
             qPrintable(zips[0]));
    // Nothing of its writing is left beside it.
    QCOMPARE(downloads.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), zips);

    // Read as any unzip reads it, every entry's checksum tested.
    QProcess reader;
    reader.start(QStringLiteral("python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import json, sys, zipfile\n"
                                 "z = zipfile.ZipFile(sys.argv[1])\n"
                                 "print(json.dumps({'bad': z.testzip(), 'entries': {i.filename: "
                                 "z.read(i).decode('utf-8', 'replace') for i in z.infolist()}}))"),
                  downloads.filePath(zips[0])});
    QVERIFY(reader.waitForFinished(10000));
    QCOMPARE(reader.exitCode(), 0);
    const QJsonObject bundle = QJsonDocument::fromJson(reader.readAllStandardOutput()).object();
    QVERIFY(bundle.value("bad").isNull());
    const QJsonObject entries = bundle.value("entries").toObject();
    const QStringList allowed{"logs/tessivo.log", "logs/tessivo.log.1", "run-record.json", "versions.txt",
                              "window-settings.ini"};
    for (const QString &name : entries.keys()) QVERIFY2(allowed.contains(name), qPrintable(name));
    for (const QString &name : {"logs/tessivo.log", "run-record.json", "versions.txt", "window-settings.ini"})
      QVERIFY2(entries.contains(name), qPrintable(name));
    QVERIFY(!entries.value("logs/tessivo.log").toString().isEmpty());
    QVERIFY(entries.value("versions.txt").toString().contains(QStringLiteral("Tessivo 1.0.21")));
    QVERIFY(entries.value("versions.txt").toString().contains(QStringLiteral("Chromium 1")));
    QVERIFY(entries.value("window-settings.ini").toString().contains(QStringLiteral("seeded=1")));
    const QJsonObject record = QJsonDocument::fromJson(entries.value("run-record.json").toString().toUtf8()).object();
    const QJsonArray runs = record.value("helper_runs").toArray();
    QVERIFY(std::any_of(runs.begin(), runs.end(),
                        [](const QJsonValue &run) { return run.toObject().value("kind").toString() == "worker"; }));
    for (const QString &name : entries.keys())
      for (const QString &secret : {cookie, storage, token, profile, marker})
        QVERIFY2(!entries.value(name).toString().contains(secret), qPrintable(name + u' ' + secret));

    // The notice says where the bundle is; its click opens the download folder.
    const auto notice = [] {
      const QList<QRect> windows = product_windows();
      for (const QRect &window : windows)
        if (window.height() > 40) return std::optional<QRect>(window);
      return std::optional<QRect>();
    };
    std::optional<QRect> shown;
    QVERIFY2(wait_until([&] { return (shown = notice()).has_value(); }, 5s), "no notice");
    click_icon(shown->center(), 1);
    QVERIFY(wait_until([&] { return QFileInfo::exists(opened); }, 10s));
    QFile record_of_opener(opened);
    QVERIFY(record_of_opener.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromUtf8(record_of_opener.readAll()).trimmed(), downloads.absolutePath());
    QVERIFY(wait_until([&] { return !notice(); }, 5s));
  }
};

#else

class TestTray : public QObject {
  Q_OBJECT
 private slots:
  void needs_the_stand_in_service() { QSKIP("build with scripts/test.sh to point the client at the stand-in service"); }
};

#endif

QTEST_MAIN(TestTray)
#include "tst_tray.moc"
