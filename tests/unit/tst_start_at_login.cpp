// The XDG autostart entry that starts the client at login: written so that a desktop runs the
// program whatever its path holds, read back as the real state, and another program's or a broken
// entry under the same name never taken for it. (The Windows Run value: tests/windows.)
#include <QtTest>

#include "platform/desktop/start_at_login.h"

using tessivo::platform::LoginStart;
using tessivo::platform::set_start_at_login;
using tessivo::platform::starts_at_login;

namespace {

LoginStart start_of(const QString &program) {
  return {.name = QStringLiteral("Tessivo"),
          .entry_id = QStringLiteral("com.example.tessivo"),
          .icon = QStringLiteral("com.example.tessivo"),
          .program = program,
          .arguments = {QStringLiteral("--autostart")}};
}

QString read_all(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

void write(const QString &path, const QByteArray &content) {
  QDir().mkpath(QFileInfo(path).path());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
}

}  // namespace

class TestStartAtLogin : public QObject {
  Q_OBJECT

  std::optional<QTemporaryDir> home_;
  QString entry_;

 private slots:
  void init() {
    home_.emplace();
    qputenv("HOME", home_->filePath("home").toUtf8());
    qputenv("XDG_CONFIG_HOME", home_->filePath("config").toUtf8());
    entry_ = home_->filePath("config/autostart/com.example.tessivo.desktop");
  }

  void the_entry_is_written_read_back_and_removed_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("exec_line");
    QTest::newRow("plain path") << "/opt/tessivo/tessivo"
                                << "Exec=\"/opt/tessivo/tessivo\" --autostart";
    QTest::newRow("spaces") << "/home/li lei/My Apps/tessivo"
                            << "Exec=\"/home/li lei/My Apps/tessivo\" --autostart";
    // Escaped for the quotes, then each backslash again for the string: the desktop entry
    // format's four backslashes for one, and %% for a percent sign that is no field code.
    QTest::newRow("characters the quotes escape")
        << "/opt/a$b\"c\\d`e%f/tessivo"
        << "Exec=\"/opt/a\\\\$b\\\\\"c\\\\\\\\d\\\\`e%%f/tessivo\" --autostart";
    QTest::newRow("Chinese") << "/home/李雷/应用/tessivo"
                             << "Exec=\"/home/李雷/应用/tessivo\" --autostart";
  }
  void the_entry_is_written_read_back_and_removed() {
    QFETCH(QString, program);
    QFETCH(QString, exec_line);
    const LoginStart start = start_of(program);
    QVERIFY(!starts_at_login(start));

    QVERIFY(set_start_at_login(start, true));
    const QStringList lines = read_all(entry_).split(u'\n');
    QVERIFY2(lines.contains(exec_line), qPrintable(read_all(entry_)));
    QVERIFY(lines.contains(QStringLiteral("Type=Application")));
    QVERIFY(starts_at_login(start));
    // Another program (another install of it, say) is not what this entry starts.
    QVERIFY(!starts_at_login(start_of(program + QStringLiteral("-old"))));

    QVERIFY(set_start_at_login(start, false));
    QVERIFY(!QFileInfo::exists(entry_));
    QVERIFY(!starts_at_login(start));
    QVERIFY(set_start_at_login(start, false));  // nothing left to remove
  }

  // Entries under the client's name that it did not write as they stand: what they do at login
  // decides the check mark, and turning it on writes the client's own.
  void an_entry_found_there_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("on");
    QTest::newRow("the user's own, unquoted, with a field code")
        << QByteArray("[Desktop Entry]\nType=Application\nName=T\nExec=/opt/tessivo/tessivo %U\n") << true;
    QTest::newRow("spaces around the equals sign, another group after")
        << QByteArray(
               "# mine\n[Desktop Entry]\nType = Application\nExec = \"/opt/tessivo/tessivo\"\n"
               "[Desktop Action x]\nExec=/bin/false\n")
        << true;
    QTest::newRow("another program") << QByteArray(
                                            "[Desktop Entry]\nType=Application\nExec=\"/usr/bin/other\" --autostart\n")
                                     << false;
    QTest::newRow("our program as an argument of another")
        << QByteArray("[Desktop Entry]\nType=Application\nExec=/bin/sh -c /opt/tessivo/tessivo\n") << false;
    QTest::newRow("hidden (deleted for this user)")
        << QByteArray("[Desktop Entry]\nType=Application\nExec=/opt/tessivo/tessivo\nHidden=true\n") << false;
    QTest::newRow("turned off in GNOME")
        << QByteArray("[Desktop Entry]\nType=Application\nExec=/opt/tessivo/tessivo\nX-GNOME-Autostart-enabled=false\n")
        << false;
    QTest::newRow("a link, not an application")
        << QByteArray("[Desktop Entry]\nType=Link\nExec=/opt/tessivo/tessivo\n") << false;
    QTest::newRow("no group") << QByteArray("Type=Application\nExec=/opt/tessivo/tessivo\n") << false;
    QTest::newRow("quote never closed") << QByteArray(
                                               "[Desktop Entry]\nType=Application\nExec=\"/opt/tessivo/tessivo\n")
                                        << false;
    QTest::newRow("no Exec") << QByteArray("[Desktop Entry]\nType=Application\n") << false;
    QTest::newRow("not text") << QByteArray(
                                     "\x7f"
                                     "ELF\x02\x01\x01\0\0\0",
                                     10)
                              << false;
    QTest::newRow("empty") << QByteArray() << false;
  }
  void an_entry_found_there() {
    QFETCH(QByteArray, content);
    QFETCH(bool, on);
    const LoginStart start = start_of(QStringLiteral("/opt/tessivo/tessivo"));
    write(entry_, content);
    QCOMPARE(starts_at_login(start), on);
    QVERIFY(set_start_at_login(start, true));
    QVERIFY(starts_at_login(start));
    QVERIFY(read_all(entry_).contains(QStringLiteral("Exec=\"/opt/tessivo/tessivo\" --autostart\n")));
  }

  // A relative XDG_CONFIG_HOME is invalid by the XDG rules and left aside like an unset one.
  void without_a_usable_xdg_config_home_the_home_config_folder_holds_it_data() {
    QTest::addColumn<QByteArray>("xdg_config_home");
    QTest::newRow("unset") << QByteArray();
    QTest::newRow("relative") << QByteArray("config");
  }
  void without_a_usable_xdg_config_home_the_home_config_folder_holds_it() {
    QFETCH(QByteArray, xdg_config_home);
    if (xdg_config_home.isEmpty())
      qunsetenv("XDG_CONFIG_HOME");
    else
      qputenv("XDG_CONFIG_HOME", xdg_config_home);
    const LoginStart start = start_of(QStringLiteral("/opt/tessivo/tessivo"));
    QVERIFY(set_start_at_login(start, true));
    QVERIFY(QFileInfo::exists(home_->filePath("home/.config/autostart/com.example.tessivo.desktop")));
    QVERIFY(starts_at_login(start));
  }

  void a_failure_is_told_and_the_state_stays_real() {
    // A file where the autostart folder belongs: nothing can be written under it.
    write(home_->filePath("config/autostart"), "not a folder");
    const LoginStart start = start_of(QStringLiteral("/opt/tessivo/tessivo"));
    const auto written = set_start_at_login(start, true);
    QVERIFY(!written);
    QVERIFY(!written.error().isEmpty());
    QVERIFY(!starts_at_login(start));
  }
};

QTEST_GUILESS_MAIN(TestStartAtLogin)
#include "tst_start_at_login.moc"
