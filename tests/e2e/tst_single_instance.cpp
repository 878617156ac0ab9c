// One running copy per data folder: a later start hands over to it and ends, a crashed copy's
// leftovers are taken over, other folders and acceptance runs stay apart, and the hand-over channel
// shrugs off whatever else reaches it.
#include <QtTest>

#include <QLocalSocket>

#include "support/client_run.h"
#include "support/page_helpers.h"
#include "support/wait_until.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

namespace {

const QString client_path = QStringLiteral(TESSIVO_CLIENT_PATH);

bool is_startup_page(const QUrl &url) {
  return url.toString() == QLatin1String("tessivo://localhost/index.html");
}

// A started copy, once its startup page is up.
std::unique_ptr<DevToolsPage> started(ClientRun &client) {
  if (!client.start()) return nullptr;
  return client.wait_for_page(is_startup_page);
}

// The hand-over channel the copy in this home listens on: its socket in the runtime folder.
QString channel_of(const ClientRun &client) {
  const QStringList names = QDir(client.xdg_runtime_dir()).entryList({QStringLiteral("tessivo-*")}, QDir::System);
  return names.size() == 1 ? QDir(client.xdg_runtime_dir()).filePath(names.first()) : QString();
}

// Waits until the copy in this home takes connections (it listens once its first window is built).
QString listening_channel(const ClientRun &client) {
  QString channel;
  wait_until(
      [&] {
        channel = channel_of(client);
        QLocalSocket probe;
        probe.connectToServer(channel);
        return !channel.isEmpty() && probe.waitForConnected(1000);
      },
      20s);
  return channel;
}

// A second copy started by the same user: its exit code, or nullopt while it keeps running.
std::optional<int> second_start(const ClientRun &first, std::unique_ptr<ClientRun> &second) {
  second = std::make_unique<ClientRun>(client_path, QStringList{}, first.data_dir());
  if (!second->start()) return std::nullopt;
  return second->wait_for_exit(30s);
}

}  // namespace

class TestSingleInstance : public QObject {
  Q_OBJECT

 private slots:
  void initTestCase() {
    QVERIFY2(qEnvironmentVariableIsSet("DISPLAY"), "run under the test script, which provides an X display");
  }

  void a_second_start_hands_over_and_ends() {
    ClientRun first(client_path);
    auto page = started(first);
    QVERIFY2(page, qPrintable(first.diagnostics()));
    QVERIFY(!listening_channel(first).isEmpty());

    std::unique_ptr<ClientRun> second;
    const auto code = second_start(first, second);
    QVERIFY2(code, qPrintable(second->diagnostics()));
    QCOMPARE(*code, 0);
    QVERIFY(first.is_running());
    QVERIFY(invoke(*page, QStringLiteral("desktop_runtime_info")).startsWith(QStringLiteral("ok:")));
  }

  // Nothing at the lock's path that is no live lock of ours keeps the client from starting.
  void something_planted_at_the_lock_data() {
    QTest::addColumn<QString>("planted");
    QTest::newRow("dangling link") << "dangling";
    QTest::newRow("link to another file") << "link";
    QTest::newRow("old file that names no holder") << "garbage";
  }
  void something_planted_at_the_lock() {
    QFETCH(QString, planted);
    ClientRun client(client_path);
    const QString folder = client.xdg_data_home() + QStringLiteral("/com.brennick.tessivo");
    QVERIFY(QDir().mkpath(folder));
    const QString lock = folder + QStringLiteral("/tessivo.lock");
    const QString other = client.data_dir() + QStringLiteral("/other.txt");
    if (planted == QLatin1String("dangling")) {
      QVERIFY(QFile::link(client.data_dir() + QStringLiteral("/nowhere"), lock));
    } else if (planted == QLatin1String("link")) {
      QFile file(other);
      QVERIFY(file.open(QIODevice::WriteOnly) && file.write("keep me\n") == 8);
      file.close();
      QVERIFY(QFile::link(other, lock));
    } else {
      QFile file(lock);
      QVERIFY(file.open(QIODevice::WriteOnly) && file.write("not a lock") == 10);
      file.close();
      QVERIFY(file.open(QIODevice::ReadWrite));
      QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    }
    auto page = started(client);
    QVERIFY2(page, qPrintable(client.diagnostics()));
    QVERIFY(client.is_running());
    QVERIFY(!QFileInfo(lock).isSymLink());
    if (planted == QLatin1String("link")) {
      QFile file(other);
      QVERIFY(file.open(QIODevice::ReadOnly));
      QCOMPARE(file.readAll(), QByteArray("keep me\n"));
    }
  }

  void a_crashed_copy_leaves_nothing_in_the_way() {
    ClientRun crashed(client_path);
    QVERIFY2(started(crashed), qPrintable(crashed.diagnostics()));
    const QString channel = listening_channel(crashed);
    QVERIFY(!channel.isEmpty());
    crashed.kill();
    // Its lock and its socket stay behind.
    QVERIFY(QFileInfo::exists(crashed.xdg_data_home() + QStringLiteral("/com.brennick.tessivo/tessivo.lock")));
    QVERIFY(QFileInfo::exists(channel));

    ClientRun next(client_path, {}, crashed.data_dir());
    QVERIFY2(started(next), qPrintable(next.diagnostics()));
    QVERIFY(next.is_running());
    // And it holds the folder now: the start after it hands over to it.
    std::unique_ptr<ClientRun> third;
    const auto code = second_start(next, third);
    QVERIFY2(code, qPrintable(third->diagnostics()));
    QCOMPARE(*code, 0);
    QVERIFY(next.is_running());
  }

  void copies_on_other_data_folders_run_side_by_side_data() {
    QTest::addColumn<bool>("same_user");
    // An isolated run of the same user: same runtime folder, a data folder of its own.
    QTest::newRow("another data folder") << true;
    QTest::newRow("another user") << false;
  }
  void copies_on_other_data_folders_run_side_by_side() {
    QFETCH(bool, same_user);
    ClientRun first(client_path);
    QVERIFY2(started(first), qPrintable(first.diagnostics()));
    QVERIFY(!listening_channel(first).isEmpty());

    std::unique_ptr<ClientRun> other = same_user
                                           ? std::make_unique<ClientRun>(client_path, QStringList{}, first.data_dir())
                                           : std::make_unique<ClientRun>(client_path);
    if (same_user) other->set_env(QStringLiteral("XDG_DATA_HOME"), first.data_dir() + QStringLiteral("/isolated"));
    QVERIFY2(started(*other), qPrintable(other->diagnostics()));
    QVERIFY(first.is_running());
    QVERIFY(other->is_running());
    // Each kept its own channel: with the other copy gone, the first still takes a hand-over.
    other->kill();
    std::unique_ptr<ClientRun> again;
    const auto code = second_start(first, again);
    QVERIFY2(code, qPrintable(again->diagnostics()));
    QCOMPARE(*code, 0);
  }

  void an_acceptance_run_is_never_handed_over() {
    ClientRun running(client_path);
    QVERIFY2(started(running), qPrintable(running.diagnostics()));
    QVERIFY(!listening_channel(running).isEmpty());

    ClientRun acceptance(client_path, {}, running.data_dir());
    const QString result = running.data_dir() + QStringLiteral("/result.json");
    acceptance.set_env(QStringLiteral("XHS_DESKTOP_SMOKE_SCENARIO"), QStringLiteral("bootstrap"));
    acceptance.set_env(QStringLiteral("XHS_DESKTOP_SMOKE_RESULT_FILE"), result);
    QVERIFY(acceptance.start());
    const auto code = acceptance.wait_for_exit(40s);
    QVERIFY2(code, qPrintable(acceptance.diagnostics()));
    QCOMPARE(*code, 0);
    // Its own verdict, not a hand-over's silence.
    QFile file(result);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.readAll().contains(R"("scenario":"bootstrap")"));
    QVERIFY(running.is_running());
  }

  void whatever_else_reaches_the_channel_is_dropped() {
    ClientRun first(client_path);
    auto page = started(first);
    QVERIFY2(page, qPrintable(first.diagnostics()));
    const QString channel = listening_channel(first);
    QVERIFY(!channel.isEmpty());

    // A flood without a line end, and a request that never ends: both are cut off by the copy.
    QLocalSocket flood, unfinished;
    for (QLocalSocket *socket : {&flood, &unfinished}) {
      socket->connectToServer(channel);
      QVERIFY(socket->waitForConnected(5000));
    }
    flood.write(QByteArray(1 << 20, 'x'));
    unfinished.write("sho");
    QVERIFY(unfinished.waitForBytesWritten(5000));
    // Meanwhile the copy goes on answering.
    QVERIFY(invoke(*page, QStringLiteral("desktop_runtime_info")).startsWith(QStringLiteral("ok:")));
    for (QLocalSocket *socket : {&flood, &unfinished})
      QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QLocalSocket::UnconnectedState, 10000);

    std::unique_ptr<ClientRun> second;
    const auto code = second_start(first, second);
    QVERIFY2(code, qPrintable(second->diagnostics()));
    QCOMPARE(*code, 0);
    QVERIFY(first.is_running());
  }

  void a_copy_that_cannot_be_reached_keeps_a_second_from_starting() {
    ClientRun first(client_path);
    QVERIFY2(started(first), qPrintable(first.diagnostics()));
    const QString channel = listening_channel(first);
    QVERIFY(QFile::remove(channel));

    std::unique_ptr<ClientRun> second;
    const auto code = second_start(first, second);
    QVERIFY2(code, "the second copy kept running beside the first");
    QVERIFY(*code != 0);
    const QString errors = QString::fromUtf8(second->stderr_data());
    QVERIFY2(errors.contains(QStringLiteral("Tessivo已在运行，但无法请它显示窗口: ")), qPrintable(errors.right(600)));
    QVERIFY(first.is_running());
  }
};

QTEST_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
