// Where a download goes: only a page's own files, under a name every desktop's file system takes,
// never over a file that is there; and the mark of where it came from that Windows reads.
#include <QtTest>

#include "platform/files/zone_mark.h"
#include "platform/web/downloads.h"

using tessivo::platform::DownloadSaver;

class TestDownloads : public QObject {
  Q_OBJECT

 private slots:
  void names_are_made_safe_data() {
    QTest::addColumn<QString>("suggested");
    QTest::addColumn<QString>("safe");
    QTest::newRow("plain") << "报表.csv"
                           << "报表.csv";
    QTest::newRow("folders") << "../../etc/passwd"
                             << "passwd";
    // The backslash separates folders on every system, not only on Windows, and only the last part
    // of the path is kept.
    QTest::newRow("Windows folders") << "..\\..\\Start Menu\\run.bat"
                                     << "run.bat";
    // Refused characters are dropped, not replaced, so the letters close up.
    QTest::newRow("characters a file system refuses") << "a<b>c:d\"e|f?g*h.csv"
                                                      << "abcdefgh.csv";
    QTest::newRow("control characters") << QString("line\nbreak\x1b.txt") << "linebreak.txt";
    QTest::newRow("hidden") << ".bashrc"
                            << "bashrc";
    QTest::newRow("trailing dots and spaces") << "name. . "
                                              << "name";
    QTest::newRow("a device name") << "CON.csv"
                                   << "_CON.csv";
    // The part before the first dot decides, in capitals or not, so a second suffix does not hide
    // the device name.
    QTest::newRow("a device name with two suffixes") << "nul.tar.gz"
                                                     << "_nul.tar.gz";
    // The last part is ":?*", which loses all its characters, so a fixed name stands in.
    QTest::newRow("nothing left") << "../:?*"
                                  << "download";
    // Each of these characters takes three bytes in UTF-8: 65 of them and the suffix make 199
    // bytes, and one more would make 202. The cut shortens the stem and keeps the suffix.
    QTest::newRow("too long") << QString(300, u'长') + ".csv" << QString(65, u'长') + ".csv";
  }
  void names_are_made_safe() {
    QFETCH(QString, suggested);
    QFETCH(QString, safe);
    QCOMPARE(DownloadSaver::safe_file_name(suggested), safe);
  }

  void a_name_that_is_there_gets_a_number() {
    QTemporaryDir home;
    const QDir folder(home.path());
    QCOMPARE(DownloadSaver::free_name(folder, QStringLiteral("报表.csv"), {}), QStringLiteral("报表.csv"));
    // Opening for writing creates the empty file, and the temporary QFile closes it at the end of
    // the statement.
    QFile(folder.filePath(QStringLiteral("报表.csv"))).open(QIODevice::WriteOnly);
    QCOMPARE(DownloadSaver::free_name(folder, QStringLiteral("报表.csv"), {}), QStringLiteral("报表 (1).csv"));
    // Taken by a download still running, not yet there.
    QCOMPARE(
        DownloadSaver::free_name(folder, QStringLiteral("报表.csv"), {folder.filePath(QStringLiteral("报表 (1).csv"))}),
        QStringLiteral("报表 (2).csv"));
    // Without a suffix the number goes at the very end.
    QFile(folder.filePath(QStringLiteral("README"))).open(QIODevice::WriteOnly);
    QCOMPARE(DownloadSaver::free_name(folder, QStringLiteral("README"), {}), QStringLiteral("README (1)"));
  }

  void only_a_pages_own_files_are_downloaded_data() {
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("own");
    QTest::newRow("same origin") << "https://svc.example/export/1.csv" << true;
    // A blob's address carries the origin that made it after "blob:", and that origin is compared
    // with the page's.
    QTest::newRow("its blob") << "blob:https://svc.example/4f1c" << true;
    QTest::newRow("data") << "data:text/csv,a,b" << true;
    QTest::newRow("another host") << "https://cdn.example/1.csv" << false;
    // Scheme, host and port must all match; the path may lie outside the page's own folder, as the
    // first row shows.
    QTest::newRow("another port") << "https://svc.example:8443/1.csv" << false;
    QTest::newRow("plain http") << "http://svc.example/1.csv" << false;
    QTest::newRow("another origin's blob") << "blob:https://evil.example/4f1c" << false;
    QTest::newRow("a file") << "file:///etc/passwd" << false;
  }
  void only_a_pages_own_files_are_downloaded() {
    QFETCH(QString, address);
    QFETCH(bool, own);
    QCOMPARE(DownloadSaver::is_pages_own(QUrl(QStringLiteral("https://svc.example/app/")), QUrl(address)), own);
  }

  // The mark Windows reads on a saved file: the internet zone, and where it came from without
  // anything that names the user or means nothing outside the browser.
  void a_saved_file_is_marked_as_from_the_internet_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("page");
    QTest::addColumn<QByteArray>("urls");  // the lines after ZoneId
    QTest::newRow("the service's file") << "https://svc.example/export/1.csv?day=2"
                                        << "https://svc.example/app/#/leads"
                                        << QByteArray(
                                               "ReferrerUrl=https://svc.example/app/\r\n"
                                               "HostUrl=https://svc.example/export/1.csv?day=2\r\n");
    QTest::newRow("user and password dropped") << "https://ann:secret@svc.example/1.csv"
                                               << "https://ann:secret@svc.example/app/"
                                               << QByteArray(
                                                      "ReferrerUrl=https://svc.example/app/\r\n"
                                                      "HostUrl=https://svc.example/1.csv\r\n");
    QTest::newRow("a blob, by its origin") << "blob:https://svc.example:8443/4f1c-77"
                                           << "https://svc.example:8443/app/"
                                           << QByteArray(
                                                  "ReferrerUrl=https://svc.example:8443/app/\r\n"
                                                  "HostUrl=https://svc.example:8443/\r\n");
    QTest::newRow("data, by the page's origin") << "data:text/csv,a%0D%0AHostUrl=https://evil.example/"
                                                << "https://svc.example/app/"
                                                << QByteArray(
                                                       "ReferrerUrl=https://svc.example/app/\r\n"
                                                       "HostUrl=https://svc.example/\r\n");
    QTest::newRow("an address too long for Windows")
        << "https://svc.example/" + QString(2100, u'a') << "https://svc.example/app/?" + QString(2100, u'q')
        << QByteArray("HostUrl=about:internet\r\n");
    QTest::newRow("no page") << "data:,x"
                             << "" << QByteArray("HostUrl=about:internet\r\n");
  }
  void a_saved_file_is_marked_as_from_the_internet() {
    QFETCH(QString, source);
    QFETCH(QString, page);
    QFETCH(QByteArray, urls);
    QCOMPARE(tessivo::platform::zone_identifier(QUrl(source), QUrl(page)),
             QByteArray("[ZoneTransfer]\r\nZoneId=3\r\n") + urls);
  }
};

QTEST_GUILESS_MAIN(TestDownloads)
#include "tst_downloads.moc"
