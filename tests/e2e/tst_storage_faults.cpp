// Storage faults under the real client and the demo workbench: an account-state path that is a
// file, a read-only data folder, something planted where the node token is written, and a full
// disk while it is written. The page gets the message, nothing is left half-written, and the
// client goes on working.
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "support/child_processes.h"
#include "support/page_helpers.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

#ifdef TESSIVO_STANDIN_SCRIPT

namespace {

// The commands that need the account-state folder, with arguments that pass their own checks.
const QList<QPair<QString, QString>> account_commands{
    {QStringLiteral("start_local_worker"), QStringLiteral("{nodeToken: 'n'.repeat(20)}")},
    {QStringLiteral("start_camoufox_login"), QStringLiteral("{}")},
    {QStringLiteral("read_local_reference"),
     QStringLiteral("{referenceText: 'https://xhslink.com/a', localProfileId: 'abc_12xy'}")},
    {QStringLiteral("delete_local_account_profile"), QStringLiteral("{localProfileId: 'abc_12xy'}")},
};

QString system_text(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// The mount commands run as `sh -c` with the mount point as $1, in a mount namespace of the
// client's own: the mount lives exactly as long as the client and nobody else sees it. Without
// root, a user namespace owned by the caller gives the right to mount.
QStringList mount_launcher(const QString &mount_commands, const QString &mount_point) {
  QStringList launcher{QStringLiteral("unshare"), QStringLiteral("--mount")};
  if (::geteuid() != 0) launcher << QStringLiteral("--map-root-user");
  return launcher << QStringLiteral("sh") << QStringLiteral("-c")
                  << mount_commands + QStringLiteral(" && shift && exec \"$@\"") << QStringLiteral("tessivo-mounts")
                  << mount_point;
}
const QString small_tmpfs = QStringLiteral("mount -t tmpfs -o size=1m,mode=0700 tessivo-faults \"$1\"");
const QString read_only_view = QStringLiteral("mount --bind \"$1\" \"$1\" && mount -o remount,bind,ro \"$1\"");

// Why mounts cannot be made here, or nothing when they can.
std::optional<QString> mounts_unavailable() {
  QTemporaryDir point;
  QStringList probe = mount_launcher(small_tmpfs, point.path()) << QStringLiteral("true");
  QProcess process;
  process.start(probe.takeFirst(), probe);
  if (!process.waitForFinished(10000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
    return QStringLiteral("cannot mount in a mount namespace of its own here (%1): %2")
        .arg(process.errorString(), QString::fromLocal8Bit(process.readAllStandardError()).trimmed());
  return std::nullopt;
}

int mode_of(const QString &path) {
  struct stat status {};
  return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

QByteArray contents(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool write_owner_only(const QString &path, const QByteArray &data) {
  QFile file(path);
  return file.open(QIODevice::WriteOnly, QFileDevice::ReadOwner | QFileDevice::WriteOwner) &&
         file.write(data) == data.size() && file.flush();
}

// Writes to `path` until its file system has no room left; false if that never happened.
bool fill_up(const QString &path) {
  QFile filler(path);
  if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
  const QByteArray block(64 * 1024, 'f');
  for (int i = 0; i < 1024; ++i)
    if (filler.write(block) != block.size()) return true;
  return false;
}

}  // namespace

class TestStorageFaults : public QObject {
  Q_OBJECT

  std::unique_ptr<WorkbenchRig> rig_;

  QString call(const QString &command, const QString &args_js = QStringLiteral("{}")) {
    return invoke(rig_->workbench(), command, args_js);
  }
  QString start_worker(const QByteArray &token) {
    return call(QStringLiteral("start_local_worker"),
                QStringLiteral("{nodeToken: %1}").arg(js_string(QString::fromUtf8(token))));
  }
  // Each account command with its answer, for one comparison that names every command.
  QStringList account_command_answers() {
    QStringList answers;
    for (const auto &[command, args] : account_commands)
      answers << command + QStringLiteral(" -> ") + call(command, args);
    return answers;
  }
  static QStringList every_account_command_refused_with(const QString &message) {
    QStringList answers;
    for (const auto &[command, args] : account_commands) answers << command + QStringLiteral(" -> err:") + message;
    return answers;
  }
  // Asked once the command that might have started a worker has answered: a helper it started
  // is the client's child from before that answer (the engine's own are its only others), and
  // the client's first status for it reaches the page before the answer to a later call does (a
  // later call that fails proves nothing, and counts as a start).
  bool a_worker_was_started() {
    for (const ChildProcessEntry &child : children_of(rig_->client().pid()))
      if (child.name != "QtWebEngineProc") return true;
    for (const QJsonObject &line : rig_->helper_log())
      if (line.value("mode").toString() == QLatin1String("worker")) return true;
    if (!call(QStringLiteral("desktop_runtime_info")).startsWith(QStringLiteral("ok:"))) return true;
    return rig_->workbench()
        .evaluate(QStringLiteral("__demoEvents.some(e => e.name === 'onNativeWorkerStatus')"))
        .value.toBool();
  }
  QString data_folder() { return rig_->client().xdg_data_home() + QStringLiteral("/com.brennick.tessivo"); }
  QString diagnostics() { return rig_->client().diagnostics(); }

 private slots:
  void initTestCase() {
    rig_ = make_standin_rig();
    QVERIFY(rig_->start_service());
  }

  void an_account_state_path_that_is_a_file() {
    rig_->install();
    const QString state = data_folder() + QStringLiteral("/account-state");
    QVERIFY(QDir().mkpath(data_folder()));
    const QByteArray original = "a file where the account-state folder belongs\n";
    QVERIFY(write_owner_only(state, original));
    const QDateTime modified = QFileInfo(state).lastModified();
    QVERIFY2(rig_->start(true), qPrintable(diagnostics()));

    QCOMPARE(account_command_answers(), every_account_command_refused_with(
                                            QStringLiteral("无法创建本机账号档案目录：%1").arg(system_text(ENOTDIR))));
    QVERIFY(rig_->helper_log().isEmpty());
    QCOMPARE(contents(state), original);
    QCOMPARE(QFileInfo(state).lastModified(), modified);
    QCOMPARE(QDir(data_folder()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{"account-state", "logs", "tessivo.lock", "webview"}));

    // Nothing of the failure stays with the client: once the file is gone the folder is made.
    QVERIFY(call(QStringLiteral("desktop_runtime_info")).startsWith(QStringLiteral("ok:{")));
    QVERIFY(QFile::remove(state));
    QCOMPARE(call(QStringLiteral("delete_local_account_profile"), QStringLiteral("{localProfileId: 'abc_12xy'}")),
             QStringLiteral("ok:null"));
    QVERIFY(QFileInfo(state).isDir());
  }

  void a_read_only_data_folder_on_first_start() {
    if (const auto why = mounts_unavailable()) QSKIP(qPrintable(*why));
    ClientRun &client = rig_->install();
    QVERIFY(QDir().mkpath(data_folder()));
    client.set_launcher(mount_launcher(read_only_view, data_folder()));
    QVERIFY(!rig_->start(false));
    // A failed start that says why, not a crash, and nothing made.
    const auto code = client.wait_for_exit(20s);
    QVERIFY2(code, qPrintable(diagnostics()));
    QCOMPARE(*code, 1);
    const QString errors = QString::fromUtf8(client.stderr_data());
    const QString expected =
        QStringLiteral("创建Tessivo桌面客户端失败: 无法创建网页数据目录：%1/webview").arg(data_folder());
    QVERIFY2(errors.contains(expected), qPrintable(errors.right(600)));
    QVERIFY(QDir(data_folder()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  }

  void a_read_only_data_folder_after_use_data() {
    QTest::addColumn<bool>("earlier_run");
    QTest::newRow("empty web profile") << false;
    QTest::newRow("web profile of an earlier run") << true;
  }
  void a_read_only_data_folder_after_use() {
    QFETCH(bool, earlier_run);
    if (const auto why = mounts_unavailable()) QSKIP(qPrintable(*why));
    ClientRun &client = rig_->install();
    if (earlier_run) {
      QVERIFY2(rig_->start(true), qPrintable(diagnostics()));
      QVERIFY(client.send_signal(SIGTERM));
      QVERIFY(client.wait_for_exit(20s));
    } else {
      QVERIFY(QDir().mkpath(data_folder() + QStringLiteral("/webview")));
    }
    client.set_launcher(mount_launcher(read_only_view, data_folder()));
    QVERIFY2(rig_->start(true), qPrintable(diagnostics()));
    QVERIFY(call(QStringLiteral("desktop_runtime_info")).startsWith(QStringLiteral("ok:{")));

    const QString state = data_folder() + QStringLiteral("/account-state");
    QCOMPARE(account_command_answers(), every_account_command_refused_with(
                                            QStringLiteral("无法创建本机账号档案目录：%1").arg(system_text(EROFS))));
    QVERIFY(!QFileInfo::exists(state));
    QVERIFY(rig_->helper_log().isEmpty());

    // A folder and a token from before; the client sees them through its read-only view, which
    // shows this same folder, and cannot replace the token.
    QVERIFY(QDir().mkpath(state));
    const QByteArray previous = "previous-node-token-0123456789";
    QVERIFY(write_owner_only(state + QStringLiteral("/node-token"), previous));
    QCOMPARE(start_worker("replacing-node-token-abcdefghij"),
             QStringLiteral("err:无法刷新本机节点授权：%1").arg(system_text(EROFS)));
    QCOMPARE(contents(state + QStringLiteral("/node-token")), previous);
    QCOMPARE(mode_of(state + QStringLiteral("/node-token")), 0600);
    QCOMPARE(QDir(state).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"node-token"});
    QVERIFY(!a_worker_was_started());
    QVERIFY(call(QStringLiteral("desktop_runtime_info")).startsWith(QStringLiteral("ok:{")));
  }

  void something_planted_at_node_token_tmp_data() {
    QTest::addColumn<QString>("planted");
    QTest::addColumn<bool>("replaced");  // removed and the token written in a new file of its own
    QTest::newRow("symbolic link") << "link" << true;
    QTest::newRow("named pipe") << "pipe" << true;
    QTest::newRow("directory") << "directory" << false;
  }
  void something_planted_at_node_token_tmp() {
    QFETCH(QString, planted);
    QFETCH(bool, replaced);
    rig_->install();
    const QString state = data_folder() + QStringLiteral("/account-state");
    QVERIFY(QDir().mkpath(state));
    const QString token_file = state + QStringLiteral("/node-token");
    const QString temporary = state + QStringLiteral("/node-token.tmp");
    const QByteArray previous = "previous-node-token-0123456789";
    QVERIFY(write_owner_only(token_file, previous));
    // A link would carry the token to a file someone else can read, outside the client's folder.
    const QString target = rig_->client().data_dir() + QStringLiteral("/shared.txt");
    const QByteArray target_text = "someone else's file\n";
    if (planted == QLatin1String("link")) {
      QFile file(target);
      QVERIFY(file.open(QIODevice::WriteOnly) && file.write(target_text) == target_text.size());
      file.close();
      QVERIFY(::chmod(QFile::encodeName(target).constData(), 0644) == 0);
      QVERIFY(QFile::link(target, temporary));
    } else if (planted == QLatin1String("pipe")) {
      QVERIFY(::mkfifo(QFile::encodeName(temporary).constData(), 0600) == 0);
    } else {
      QVERIFY(QDir().mkpath(temporary));
    }
    QVERIFY2(rig_->start(true), qPrintable(diagnostics()));

    // A pipe that nobody reads must not hold the client: the answer comes, and others after it.
    const QByteArray next = "next-node-token-abcdefghijklmn";
    const QString answer = start_worker(next);
    QVERIFY(call(QStringLiteral("desktop_runtime_info")).startsWith(QStringLiteral("ok:{")));
    if (replaced) {
      QCOMPARE(answer, QStringLiteral("ok:\"started\""));
      QVERIFY(!QFileInfo(token_file).isSymLink() && QFileInfo(token_file).isFile());
      QCOMPARE(contents(token_file), next);
      QCOMPARE(mode_of(token_file), 0600);
      QCOMPARE(QDir(state).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
               QStringList{"node-token"});
      QTRY_VERIFY(!rig_->helper_log().isEmpty());
      QCOMPARE(rig_->helper_log().first().value("token_file").toString(), QString::fromUtf8(next));
    } else {
      QCOMPARE(answer, QStringLiteral("err:无法刷新本机节点授权：%1").arg(system_text(EISDIR)));
      QCOMPARE(contents(token_file), previous);
      QCOMPARE(mode_of(token_file), 0600);
      QVERIFY(QFileInfo(temporary).isDir());
      QVERIFY(!a_worker_was_started());
    }
    if (planted == QLatin1String("link")) {
      QCOMPARE(contents(target), target_text);
      QCOMPARE(mode_of(target), 0644);
    }
  }

  void a_full_disk_keeps_the_previous_node_token() {
    if (const auto why = mounts_unavailable()) QSKIP(qPrintable(*why));
    ClientRun &client = rig_->install();
    const QString state = data_folder() + QStringLiteral("/account-state");
    QVERIFY(QDir().mkpath(state));
    client.set_launcher(mount_launcher(small_tmpfs, state));
    QVERIFY2(rig_->start(true), qPrintable(diagnostics()));

    // The small file system exists in the client's mount namespace only; its files are reached
    // through the client's view of the tree.
    const QString seen = QStringLiteral("/proc/%1/root%2").arg(client.pid()).arg(state);
    const QString token_file = seen + QStringLiteral("/node-token");
    const QByteArray previous = "previous-node-token-0123456789";
    QVERIFY(write_owner_only(token_file, previous));
    QVERIFY(fill_up(seen + QStringLiteral("/filler")));

    const QByteArray next = "next-node-token-abcdefghijklmn";
    QCOMPARE(start_worker(next), QStringLiteral("err:无法刷新本机节点授权：%1").arg(system_text(ENOSPC)));
    QCOMPARE(contents(token_file), previous);
    QCOMPARE(mode_of(token_file), 0600);
    QVERIFY(!QFileInfo::exists(seen + QStringLiteral("/node-token.tmp")));
    QVERIFY(!a_worker_was_started());

    QVERIFY(QFile::remove(seen + QStringLiteral("/filler")));
    QCOMPARE(start_worker(next), QStringLiteral("ok:\"started\""));
    QCOMPARE(contents(token_file), next);
    QCOMPARE(mode_of(token_file), 0600);
    QCOMPARE(QDir(seen).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{"node-token"});
    QTRY_VERIFY(!rig_->helper_log().isEmpty());
    QCOMPARE(rig_->helper_log().first().value("token_file").toString(), QString::fromUtf8(next));

    // Outside the client's namespace the folder never held anything.
    QVERIFY(QDir(state).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
  }
};

#else

class TestStorageFaults : public QObject {
  Q_OBJECT
 private slots:
  void needs_the_stand_in_service() { QSKIP("build with scripts/test.sh to point the client at the stand-in service"); }
};

#endif

QTEST_MAIN(TestStorageFaults)
#include "tst_storage_faults.moc"
