// The support bundle: a zip any unzip reads, holding exactly what support is allowed to see of the
// data folder, never half-written under its name, never over a file that is there, with a versions
// file that says whether the log holds debug lines; and the run's record of workbench starts and
// helper runs stays bounded.
#include <QtTest>

#include <archive.h>
#include <archive_entry.h>
#include <sys/resource.h>

#include <csignal>
#include <map>

#include "app/diagnostic_log.h"
#include "app/support_bundle.h"
#include "core/run_record.h"
#include "platform/files/zip_archive.h"

using tessivo::core::RunRecord;
using tessivo::platform::ZipEntry;

namespace {

using Entries = std::map<QString, QByteArray>;

// The archive's entries as an unzip reads them; none when it cannot be read to its end.
std::optional<Entries> read_zip(const QString &path) {
  // Every path runs down to the single archive_read_free below, so nothing between may return
  // early.
  archive *zip = archive_read_new();
  archive_read_support_format_zip(zip);
  std::optional<Entries> entries;
  if (archive_read_open_filename(zip, QFile::encodeName(path).constData(), 16384) == ARCHIVE_OK) {
    // Set before the first header is read, so a valid archive with no entries gives an empty map,
    // while one that cannot be opened gives none.
    entries.emplace();
    archive_entry *entry = nullptr;
    int status = ARCHIVE_OK;
    while ((status = archive_read_next_header(zip, &entry)) == ARCHIVE_OK) {
      QByteArray content;
      char buffer[8192];
      la_ssize_t read = 0;
      while ((read = archive_read_data(zip, buffer, sizeof buffer)) > 0) content.append(buffer, read);
      // A negative count is a read error inside the entry. Without carrying it into status, the
      // next header read would overwrite it and a damaged entry could pass as a whole one.
      if (read < 0) status = ARCHIVE_FATAL;
      (*entries)[QString::fromUtf8(archive_entry_pathname_utf8(entry))] = content;
      if (status != ARCHIVE_OK) break;
    }
    // Only the end-of-archive status counts as a full read. Even a header that libarchive merely
    // warns about ends the loop and discards what was gathered.
    if (status != ARCHIVE_EOF) entries.reset();
  }
  archive_read_free(zip);
  return entries;
}

// Hidden and system entries are listed too, so a leftover temporary dot file or a dangling link
// shows up in the counts below. A folder that does not exist gives an empty list.
QStringList names_in(const QString &folder) {
  return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Creates missing parent folders first. QVERIFY returns from this helper only: the failure is
// recorded, but the calling test goes on.
void write_file(const QString &path, const QByteArray &content) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(content);
}

// Files may grow no larger than `bytes` while it lives, as on a full disk; writing past it fails
// (EFBIG) instead of ending the process.
class FileSizeLimit {
 public:
  // The signal is ignored before the limit drops, since by default SIGXFSZ ends the process. The
  // limit holds for the whole process, not just for the archive.
  explicit FileSizeLimit(rlim_t bytes) {
    ::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &before_);
    // Only the soft limit changes. The hard limit stays as it was, which lets the destructor raise
    // the soft one again without privileges.
    rlimit limit = before_;
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() { ::setrlimit(RLIMIT_FSIZE, &before_); }

 private:
  rlimit before_{};
};

// Random bytes barely deflate, so an archive of them stays about as large as its input. The fixed
// seed gives the same bytes on every run.
QByteArray incompressible(qsizetype size) {
  QByteArray bytes(size, Qt::Uninitialized);
  QRandomGenerator generator(29);
  for (char &byte : bytes) byte = char(generator.bounded(256));
  return bytes;
}

}  // namespace

class TestSupportBundle : public QObject {
  Q_OBJECT

  QTemporaryDir home_;
  // Both paths lie below home_, and init() removes both folders, so each data row starts with
  // neither; whatever a test needs there it writes itself.
  QString data_;
  QString downloads_;

 private slots:
  void initTestCase() {
    // A failure here keeps QtTest from running the tests, so init() never removes folders at paths
    // built from an invalid temporary folder.
    QVERIFY(home_.isValid());
    // Where the client finds its data folder and the user's download folder.
    qputenv("XDG_DATA_HOME", QFile::encodeName(home_.filePath(QStringLiteral("share"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home_.filePath(QStringLiteral("config"))));
    downloads_ = home_.filePath(QStringLiteral("下载"));
    // Qt's standard paths on Linux take the download folder from this file in the configuration
    // folder. The folder's non-ASCII name takes path encoding through the test as well.
    write_file(home_.filePath(QStringLiteral("config/user-dirs.dirs")),
               QByteArray("XDG_DOWNLOAD_DIR=\"") + QFile::encodeName(downloads_) + "\"\n");
    data_ = home_.filePath(QStringLiteral("share/com.brennick.tessivo"));
  }

  void init() {
    QDir(downloads_).removeRecursively();
    QDir(data_).removeRecursively();
  }

  // A data folder as a user's is after some use: its secrets beside what support may see.
  void the_bundle_holds_exactly_what_support_may_see_data() {
    QTest::addColumn<bool>("previous_log");
    QTest::addColumn<bool>("settings_link");
    QTest::addColumn<QStringList>("names");
    // These two entries have no source file in the data folder: the export makes them itself, so
    // they are expected in every row.
    const QStringList made{QStringLiteral("run-record.json"), QStringLiteral("versions.txt")};
    QTest::newRow("everything there") << true << false
                                      << made + QStringList{"logs/tessivo.log", "logs/tessivo.log.1",
                                                            "window-settings.ini"};
    QTest::newRow("no previous log") << false << false << made + QStringList{"logs/tessivo.log", "window-settings.ini"};
    // A link in the data folder must not carry what it points to into the bundle.
    QTest::newRow("settings file a link to the token")
        << true << true << made + QStringList{"logs/tessivo.log", "logs/tessivo.log.1"};
  }
  // Each thing support must not see is planted with SECRET in its content. The test then checks
  // both the exact set of entry names and that no entry carries that word.
  void the_bundle_holds_exactly_what_support_may_see() {
    QFETCH(bool, previous_log);
    QFETCH(bool, settings_link);
    QFETCH(QStringList, names);
    const QDir data(data_);
    write_file(data.filePath("logs/tessivo.log"), "2026-12-15T01:30:00 1 the log\n");
    if (previous_log) write_file(data.filePath("logs/tessivo.log.1"), "2026-12-14T01:30:00 1 the older log\n");
    write_file(data.filePath("account-state/node-token"), "SECRET-node-token-0123456789");
    write_file(data.filePath("account-state/profile-SECRET/marker"), "SECRET-profile");
    write_file(data.filePath("webview/Cookies"), "SECRET-cookie");
    write_file(data.filePath("webview/Local Storage/leveldb/000003.log"), "SECRET-storage");
    // Lies beside the permitted logs, so a bundle that took the whole logs folder would fail here.
    write_file(data.filePath("logs/other.log"), "SECRET-not-listed");
    if (settings_link)
      QVERIFY(QFile::link(data.filePath("account-state/node-token"), data.filePath("window-settings.ini")));
    else
      write_file(data.filePath("window-settings.ini"), "[zoom]\nmain=1.25\n");

    auto record = std::make_shared<RunRecord>();
    record->add_startup_outcome(QStringLiteral("ready"), {}, 1);
    // Declared before the bundle, whose callback refers to it, so it is destroyed after the
    // bundle.
    QList<tessivo::platform::Notice> notices;
    tessivo::app::SupportBundle bundle(record, [&](const tessivo::platform::Notice &notice) { notices << notice; });
    bundle.export_bundle();
    // Runs the event loop while waiting, so the notice may arrive during export_bundle() or later.
    QTRY_COMPARE(notices.size(), 1);
    QCOMPARE(notices[0].title, QStringLiteral("诊断信息已导出"));
    QVERIFY(notices[0].on_click);

    const QStringList files = names_in(downloads_);
    // Stops the test before files[0] is read from an empty list, and catches anything left beside
    // the archive.
    QCOMPARE(files.size(), 1);
    QVERIFY2(QRegularExpression(QStringLiteral("^Tessivo-诊断信息-\\d{8}-\\d{6}\\.zip$")).match(files[0]).hasMatch(),
             qPrintable(files[0]));
    QVERIFY(notices[0].text.contains(files[0]));
    const auto entries = read_zip(QDir(downloads_).filePath(files[0]));
    QVERIFY(entries);
    QStringList found;
    for (const auto &[name, content] : *entries) {
      found << name;
      QVERIFY2(!content.contains("SECRET"), qPrintable(name));
    }
    // The map yields its names in sorted order, while the rows list run-record.json ahead of the
    // logs, so the expected names are sorted to match.
    names.sort();
    QCOMPARE(found, names);
    QCOMPARE(entries->at("logs/tessivo.log"), QByteArray("2026-12-15T01:30:00 1 the log\n"));
    QVERIFY(entries->at("versions.txt").contains("Tessivo 1.0.21"));
    QVERIFY(entries->at("versions.txt").contains(qVersion()));
    QVERIFY(entries->at("run-record.json").contains("\"ready\""));
  }

  // Clicked twice in a row: two whole bundles, the second under a name of its own.
  void two_quick_exports_make_two_bundles() {
    // The time in a bundle's name goes down to seconds, so two exports this close normally want
    // the same name.
    write_file(QDir(data_).filePath("logs/tessivo.log"), "line\n");
    QList<tessivo::platform::Notice> notices;
    tessivo::app::SupportBundle bundle(std::make_shared<RunRecord>(),
                                       [&](const tessivo::platform::Notice &notice) { notices << notice; });
    bundle.export_bundle();
    bundle.export_bundle();
    QTRY_COMPARE(notices.size(), 2);
    const QStringList files = names_in(downloads_);
    QCOMPARE(files.size(), 2);
    for (const QString &file : files) QVERIFY2(read_zip(QDir(downloads_).filePath(file)), qPrintable(file));
  }

  void a_taken_name_is_never_replaced() {
    QTemporaryDir folder;
    write_file(folder.filePath("bundle.zip"), "the user's own");
    const auto written = tessivo::platform::write_zip_archive(folder.path(), "bundle.zip", {{"a.txt", "a", {}}});
    // The message is read only when there is one: QVERIFY2 evaluates it either way.
    QCOMPARE(written ? QStringLiteral("(written)") : written.error(), QStringLiteral("(written)"));
    QCOMPARE(QFileInfo(*written).fileName(), QStringLiteral("bundle (1).zip"));
    QFile kept(folder.filePath("bundle.zip"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("the user's own"));
    // The extra parentheses keep the comma inside the braces from splitting the macro's arguments.
    QCOMPARE(read_zip(*written), (Entries{{"a.txt", "a"}}));
  }

  void a_failed_write_leaves_nothing_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("the folder is a file") << "folder is a file";
    QTest::newRow("the disk fills up while writing") << "disk full";
  }
  void a_failed_write_leaves_nothing() {
    QFETCH(QString, fault);
    QTemporaryDir root;
    QString folder = root.filePath("downloads");
    // Optional so that only one row sets the limit and it can be lifted before the test ends.
    std::optional<FileSizeLimit> limit;
    if (fault == QLatin1String("folder is a file")) {
      write_file(root.filePath("file"), "");
      // A path below a regular file, where no folder can be created.
      folder = root.filePath("file/downloads");
    } else {
      QVERIFY(QDir().mkpath(folder));
      // 65536 bytes hold first.txt but not the 1048576 bytes of big.bin, so writing fails with
      // part of the archive already out, which is when a leftover could remain.
      limit.emplace(64 * 1024);
    }
    const auto written = tessivo::platform::write_zip_archive(
        folder, "bundle.zip", {{"first.txt", "first", {}}, {"big.bin", incompressible(1 << 20), {}}});
    // Lifted before the checks, so that their own output is not cut short; does nothing in the
    // other row.
    limit.reset();
    QVERIFY(!written);
    QVERIFY(!written.error().isEmpty());
    if (fault == QLatin1String("folder is a file"))
      QCOMPARE(names_in(root.path()), QStringList{"file"});
    else
      QCOMPARE(names_in(folder), QStringList{});
  }

  // Support reads a log without debug lines differently from one where a refusal would show.
  void the_versions_say_whether_debug_lines_are_written_data() {
    QTest::addColumn<bool>("debug_log");
    QTest::addColumn<QString>("rules");
    QTest::addColumn<QString>("line");
    QTest::newRow("not asked for") << false << QString() << "调试日志: 关闭\n";
    QTest::newRow("--debug-log") << true << QString()
                                 << "调试日志: 开启（tessivo.platform, tessivo.web, tessivo.core, tessivo.startup, "
                                    "tessivo.links, tessivo.acceptance, tessivo.local, tessivo.app）\n";
    QTest::newRow("one layer's, by the toolkit's rules") << false << "tessivo.web.debug=true"
                                                         << "调试日志: 开启（tessivo.web）\n";
  }
  void the_versions_say_whether_debug_lines_are_written() {
    QFETCH(bool, debug_log);
    QFETCH(QString, rules);
    QFETCH(QString, line);
    if (debug_log) tessivo::app::write_debug_lines();
    if (!rules.isEmpty()) QLoggingCategory::setFilterRules(rules);
    const QString versions = QString::fromUtf8(tessivo::app::versions_text());
    // Cleared before the check, because a failing QVERIFY2 returns at once and would leave this
    // row's rules in force for the next one.
    QLoggingCategory::setFilterRules(QString());
    QVERIFY2(versions.endsWith(line), qPrintable(versions));
  }

  void the_run_record_keeps_the_latest_runs() {
    RunRecord record;
    for (int i = 0; i < 60; ++i) record.add_startup_outcome(QStringLiteral("failed"), QString::number(i), i + 1);
    QCOMPARE(record.startup_outcomes().size(), RunRecord::kept);
    // Of outcomes 0 to 59 the first ten are dropped, so the oldest left is 10. This and the fixed
    // indexes below rest on kept being 50.
    QCOMPARE(record.startup_outcomes().front().message, QStringLiteral("10"));
    QCOMPARE(record.startup_outcomes().back().message, QStringLiteral("59"));

    std::vector<std::uint64_t> runs;
    for (int i = 0; i < 55; ++i) runs.push_back(record.helper_started(QStringLiteral("read")));
    // Ends of runs that dropped out of the record change nothing.
    record.helper_ended(runs[0], 0);
    record.helper_ended(runs[53], 3);
    record.helper_not_started(runs[54], QStringLiteral("no such file"));
    QCOMPARE(record.helper_runs().size(), RunRecord::kept);
    // 55 runs less the 50 kept drops runs[0] to runs[4]. What was runs[53] is therefore at index
    // 48 below, and runs[54] at 49.
    QCOMPARE(record.helper_runs().front().number, runs[5]);

    const QJsonObject document = QJsonDocument::fromJson(record.to_json()).object();
    const QJsonArray helpers = document.value("helper_runs").toArray();
    QCOMPARE(helpers.size(), qsizetype(RunRecord::kept));
    // This is runs[5], which was never reported as ended.
    QVERIFY(helpers[0].toObject().value("running").toBool());
    QCOMPARE(helpers[48].toObject().value("exit_code").toInt(), 3);
    QVERIFY(helpers[48].toObject().contains("duration_ms"));
    QCOMPARE(helpers[49].toObject().value("not_started").toString(), QStringLiteral("no such file"));
    QCOMPARE(document.value("startup_outcomes").toArray().size(), qsizetype(RunRecord::kept));
  }
};

QTEST_MAIN(TestSupportBundle)
#include "tst_support_bundle.moc"
