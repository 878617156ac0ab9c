// The single-instance channel between two processes of one user: a later start hands over only to
// a copy of its own user, and the running copy takes requests only from its own user, whatever
// reaches the channel. The other side is a forked process that runs as this user or as "nobody";
// making one needs root, which the test runs have.
#include <QtTest>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/desktop/single_instance.h"

using tessivo::platform::SingleInstance;

namespace {

constexpr uid_t nobody = 65534;

// A process of its own at the other end of the channel, as `uid`. Ended when this goes.
class OtherSide {
 public:
  ~OtherSide() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    for (int fd : report_)
      if (fd >= 0) ::close(fd);
  }

  // Listens at `path`, answering every connection by reading it; says 'L' once it listens and 'S'
  // for each "show" request it was sent. The socket is made before the change of user, as the
  // folder is this user's; the system takes its listener's user at listen().
  bool serve(const QString &path, uid_t uid) {
    const QByteArray name = QFile::encodeName(path);
    return fork([&name, uid](int report) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
      const int server = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (server < 0 || ::bind(server, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) return;
      if (!become(uid) || ::listen(server, 8) != 0) return;
      ::write(report, "L", 1);
      for (;;) {
        const int connection = ::accept(server, nullptr, nullptr);
        if (connection < 0) continue;
        char request[16] = {};
        ssize_t got = 0, count;
        while (got < 5 && (count = ::read(connection, request + got, 5 - size_t(got))) > 0) got += count;
        if (got == 5 && std::memcmp(request, "show\n", 5) == 0) ::write(report, "S", 1);
        ::close(connection);
      }
    });
  }

  // Connects to `path`, asks to be shown, and says 'D' once the other end has closed.
  bool ask(const QString &path, uid_t uid) {
    const QByteArray name = QFile::encodeName(path);
    return fork([&name, uid](int report) {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
      const int client = ::socket(AF_UNIX, SOCK_STREAM, 0);
      if (!become(uid) || client < 0 || ::connect(client, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        return;
      ::send(client, "show\n", 5, MSG_NOSIGNAL);
      char byte;
      while (::read(client, &byte, 1) > 0) {
      }
      ::write(report, "D", 1);
    });
  }

  // What the other side has said so far.
  QByteArray said() {
    char buffer[256];
    ssize_t count;
    while ((count = ::read(report_[0], buffer, sizeof buffer)) > 0) said_.append(buffer, count);
    return said_;
  }

 private:
  static bool become(uid_t uid) {
    if (uid == 0) return true;
    return ::setgid(uid) == 0 && ::setuid(uid) == 0;
  }

  // Only system calls run in the forked process: it is a copy of a process with threads.
  template <typename Part>
  bool fork(Part part) {
    if (::pipe2(report_, O_CLOEXEC) != 0) return false;
    ::fcntl(report_[0], F_SETFL, O_NONBLOCK);
    pid_ = ::fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      ::close(report_[0]);
      part(report_[1]);
      ::_exit(0);
    }
    ::close(std::exchange(report_[1], -1));
    return true;
  }

  pid_t pid_ = -1;
  int report_[2] = {-1, -1};
  QByteArray said_;
};

}  // namespace

class TestInstanceChannel : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;

 private slots:
  void initTestCase() {
    if (::geteuid() != 0) QSKIP("needs root, to run the other side as another user");
    // The channel in the data folder only: the runtime folder is the test run's own.
    qunsetenv("XDG_RUNTIME_DIR");
  }

  void a_later_start_hands_over_only_to_its_own_user_data() {
    QTest::addColumn<uint>("uid");
    QTest::newRow("a copy of this user") << uint(0);
    QTest::newRow("another user's server") << uint(nobody);
  }
  void a_later_start_hands_over_only_to_its_own_user() {
    QFETCH(uint, uid);
    const QString data = dir_.filePath(QStringLiteral("later-%1").arg(uid));
    QVERIFY(QDir().mkpath(data));
    // The running copy's lock: this process holds it, so the start below finds the folder taken.
    QLockFile held(QDir(data).filePath(QStringLiteral("tessivo.lock")));
    held.setStaleLockTime(0);
    QVERIFY(held.tryLock(0));
    SingleInstance later(data, QStringLiteral("tessivo"));
    QCOMPARE(later.channels().size(), 1);

    OtherSide other;
    QVERIFY(other.serve(later.channels().first(), uid));
    QTRY_VERIFY(other.said().contains('L'));
    const auto role = later.claim();
    if (uid == 0) {
      QVERIFY(role && *role == SingleInstance::Role::HandedOver);
      QTRY_COMPARE(other.said().count('S'), 1);
    } else {
      // It waited for a copy of its own as long as one may take to start, then gave up.
      QVERIFY(!role);
      QCOMPARE(other.said().count('S'), 0);
    }
  }

  void the_running_copy_takes_requests_only_from_its_own_user_data() {
    QTest::addColumn<uint>("uid");
    QTest::newRow("a start of this user") << uint(0);
    QTest::newRow("another user") << uint(nobody);
  }
  void the_running_copy_takes_requests_only_from_its_own_user() {
    QFETCH(uint, uid);
    const QString data = dir_.filePath(QStringLiteral("running-%1").arg(uid));
    SingleInstance running(data, QStringLiteral("tessivo"));
    const auto role = running.claim();
    QVERIFY(role && *role == SingleInstance::Role::Owner);
    int shown = 0;
    QVERIFY(running.listen([&] { ++shown; }));
    // Opened to everyone, as a channel in a shared place would be.
    const QString channel = running.channels().first();
    for (const QString &path : {dir_.path(), data})
      QVERIFY(QFile::setPermissions(
          path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadOther | QFile::ExeOther));
    QCOMPARE(::chmod(QFile::encodeName(channel).constData(), 0777), 0);

    OtherSide other;
    QVERIFY(other.ask(channel, uid));
    QTRY_VERIFY(other.said().contains('D'));
    QCOMPARE(shown, uid == 0 ? 1 : 0);
  }
};

QTEST_GUILESS_MAIN(TestInstanceChannel)
#include "tst_instance_channel.moc"
