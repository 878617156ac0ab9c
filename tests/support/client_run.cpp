// Runs the real client binary in a throwaway home, captures its output and finds its pages over DevTools.
#include "client_run.h"

#include "child_processes.h"
#include "wait_until.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QUuid>

#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <cerrno>
#include <csignal>

namespace tessivo::test {

namespace {

// Names this run in the environment every descendant inherits.
constexpr char kRunIdVariable[] = "TESSIVO_E2E_RUN";

// Listening on port 0 lets the kernel choose a free port. The socket is closed before returning
// because the client must bind that port itself. A result of 0 means listening failed, which
// start() reports as an error.
quint16 free_loopback_port() {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
  const quint16 port = server.serverPort();
  server.close();
  return port;
}

// procfs files report size 0, so read until EOF rather than trusting the size.
QByteArray read_proc_file(const QByteArray &path) {
  QByteArray data;
  // A process may end between being listed and being read, so a failed open is ordinary here and
  // yields empty data.
  const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return data;
  char buffer[4096];
  for (;;) {
    // A read interrupted by a signal is retried; end of file or another error ends the loop with
    // whatever has been read so far.
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0)
      data.append(buffer, n);
    else if (n == 0 || errno != EINTR)
      break;
  }
  ::close(fd);
  return data;
}

}  // namespace

ClientRun::ClientRun(QString executable, QStringList arguments)
    : ClientRun(std::move(executable), std::move(arguments), QString()) {}

ClientRun::ClientRun(QString executable, QStringList arguments, QString home)
    : executable_(std::move(executable)),
      arguments_(std::move(arguments)),
      run_id_(QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  // An empty `home` means that this run creates its own temporary directory, which is removed
  // together with the object. A home passed in by the caller is left in place.
  if (home.isEmpty()) home = own_home_.emplace().path();
  home_.setPath(home);
  for (const char *dir : {".config", ".local/share", ".local/state", ".cache", "runtime"})
    home_.mkpath(QString::fromLatin1(dir));
  QFile::setPermissions(xdg_runtime_dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

  network_.setProxy(QNetworkProxy::NoProxy);

  process_.setProcessChannelMode(QProcess::SeparateChannels);
  // Own process group, so the whole Chromium process tree can be signalled at
  // once; and no orphaned client if the test binary itself dies.
  process_.setChildProcessModifier([] {
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  });
  QObject::connect(&process_, &QProcess::readyReadStandardOutput, &process_,
                   [this] { stdout_ += process_.readAllStandardOutput(); });
  QObject::connect(&process_, &QProcess::readyReadStandardError, &process_,
                   [this] { stderr_ += process_.readAllStandardError(); });
}

// Killing comes first, so that the diagnostics describe the final state and include the last
// output.
ClientRun::~ClientRun() {
  kill();
  if (QTest::currentTestFailed()) qInfo().noquote() << "ClientRun:" << diagnostics();
}

// The latest call for a name wins: set_env() and unset_env() each take it out of the other's list,
// so a name is never in both.
void ClientRun::set_env(const QString &name, const QString &value) {
  removals_.removeAll(name);
  overrides_.insert(name, value);
}

void ClientRun::unset_env(const QString &name) {
  overrides_.remove(name);
  if (!removals_.contains(name)) removals_.append(name);
}

// The layers go from general to specific: the test's own environment, the isolated paths, the
// removals and overrides, then the display fallback. The port must already be chosen, since it is
// written in here.
QProcessEnvironment ClientRun::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

  // Moving HOME would hide the default ~/.Xauthority from the X client library.
  const QString xauthority = QDir::home().filePath(".Xauthority");
  if (env.contains("DISPLAY") && !env.contains("XAUTHORITY") && QFile::exists(xauthority))
    env.insert("XAUTHORITY", xauthority);

  env.insert("HOME", data_dir());
  env.insert("XDG_CONFIG_HOME", xdg_config_home());
  env.insert("XDG_DATA_HOME", xdg_data_home());
  env.insert("XDG_STATE_HOME", home_.filePath(".local/state"));
  env.insert("XDG_CACHE_HOME", xdg_cache_home());
  env.insert("XDG_RUNTIME_DIR", xdg_runtime_dir());
  // Chromium refuses to start as root with its sandbox on.
  env.insert("QTWEBENGINE_DISABLE_SANDBOX", "1");
  env.insert("QTWEBENGINE_REMOTE_DEBUGGING", QStringLiteral("127.0.0.1:%1").arg(port_));

  for (const QString &name : removals_) env.remove(name);
  env.insert(overrides_);

  const QStringList display_vars{"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"};
  bool has_display = false;
  // A display variable taken out with unset_env() counts as a decision about the display, so the
  // offscreen fallback stays off and a test can run the client with no display at all.
  for (const QString &name : display_vars) has_display = has_display || env.contains(name) || removals_.contains(name);
  if (!has_display) env.insert("QT_QPA_PLATFORM", "offscreen");

  // Inserted last so that no override can replace the marker that kill_leftovers() searches for.
  env.insert(kRunIdVariable, run_id_);
  return env;
}

bool ClientRun::start(std::chrono::milliseconds timeout) {
  start_error_.clear();
  if (is_running()) {
    start_error_ = QStringLiteral("already running");
    return false;
  }
  kill_leftovers();  // helpers of a previous run must not share the data with the new one
  stdout_.clear();
  stderr_.clear();

  // Each start gets a new port, and it has to be set before environment() is called below.
  port_ = free_loopback_port();
  if (port_ == 0) {
    start_error_ = QStringLiteral("no free loopback port");
    return false;
  }
  if (launcher_.isEmpty()) {
    process_.setProgram(executable_);
    process_.setArguments(arguments_);
  } else {
    process_.setProgram(launcher_.first());
    // With the launcher {"unshare", "--mount"}, the program is unshare and its arguments are
    // --mount, the client's path and then the client's arguments.
    process_.setArguments(launcher_.mid(1) + QStringList{executable_} + arguments_);
  }
  process_.setProcessEnvironment(environment());
  process_.setWorkingDirectory(data_dir());
  process_.start();
  if (!process_.waitForStarted(int(timeout.count()))) {
    start_error_ = process_.errorString();
    return false;
  }
  started_ = true;
  // The child made itself a group leader before exec, so its pid is also the group id.
  group_ = process_.processId();
  return true;
}

bool ClientRun::is_running() const {
  return process_.state() != QProcess::NotRunning;
}

QJsonArray ClientRun::targets(std::chrono::milliseconds timeout) {
  if (port_ == 0) return {};
  QNetworkRequest request(QUrl(QStringLiteral("http://127.0.0.1:%1/json/list").arg(port_)));
  request.setTransferTimeout(int(timeout.count()));
  QNetworkReply *reply = network_.get(request);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
  if (!reply->isFinished()) loop.exec();
  // abort() finishes the reply with an error, so a timeout gives an empty body and therefore an
  // empty array.
  if (!reply->isFinished()) reply->abort();
  const QByteArray body = reply->error() == QNetworkReply::NoError ? reply->readAll() : QByteArray();
  delete reply;
  return QJsonDocument::fromJson(body).array();
}

std::unique_ptr<DevToolsPage> ClientRun::wait_for_page(const std::function<bool(const QUrl &)> &matches,
                                                       std::chrono::milliseconds timeout) {
  using namespace std::chrono;
  QDeadlineTimer deadline(timeout);
  while (is_running() && !deadline.hasExpired()) {
    // The deadline may pass after the loop condition was checked; at least 1 ms keeps the timeouts
    // below positive.
    const milliseconds remaining(std::max<qint64>(1, deadline.remainingTime()));
    // Each request is capped at 2 seconds, so one that hangs does not use up the whole timeout.
    for (const QJsonValue &value : targets(std::min<milliseconds>(remaining, seconds(2)))) {
      const QJsonObject target = value.toObject();
      // A target already attached by another client lists no webSocketDebuggerUrl.
      const QString socket_url = target["webSocketDebuggerUrl"].toString();
      if (target["type"] != QLatin1String("page") || socket_url.isEmpty() || !matches(QUrl(target["url"].toString())))
        continue;
      if (auto page = DevToolsPage::open(QUrl(socket_url), remaining)) return page;
    }
    // The DevTools server comes up some time after the process does.
    wait_until([] { return false; }, std::min<milliseconds>(milliseconds(100), remaining));
  }
  return nullptr;
}

std::optional<int> ClientRun::wait_for_exit(std::chrono::milliseconds timeout) {
  if (!started_ || !wait_until([this] { return !is_running(); }, timeout)) return std::nullopt;
  drain_output();
  // After a crash exit, exitCode() holds the signal number, so a client ended by SIGKILL yields
  // -9.
  if (process_.exitStatus() == QProcess::CrashExit) return -process_.exitCode();
  return process_.exitCode();
}

void ClientRun::kill() {
  // With a group id of 0, the negated value would address the test's own process group.
  if (is_running() && group_ > 0) {
    // The group id is certainly ours while its leader is not yet reaped.
    ::kill(pid_t(-group_), SIGKILL);
    process_.kill();
  }
  kill_leftovers();
  // Reaps the client, which kill_leftovers() already regards as gone once it is a zombie.
  if (is_running()) process_.waitForFinished(5000);
  drain_output();
}

bool ClientRun::send_signal(int signal) {
  return is_running() && signal_process(process_.processId(), signal);
}

// Scans /proc repeatedly, because a process can fork between being listed and being killed. Only a
// pass that finds nothing ends the work before the deadline.
void ClientRun::kill_leftovers() {
  // Chromium helpers outlive the main process for a while and get reparented;
  // they stay in its process group and inherit the environment with this
  // run's marker, either of which identifies them.
  const QByteArray marker = '\0' + QByteArray(kRunIdVariable) + '=' + run_id_.toLatin1() + '\0';
  QDeadlineTimer deadline(std::chrono::seconds(5));
  for (;;) {
    QList<pid_t> found;
    const QStringList entries = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
      bool numeric = false;
      const pid_t pid = entry.toInt(&numeric);
      if (!numeric || pid == ::getpid()) continue;
      const QByteArray proc = "/proc/" + entry.toLatin1();
      const QByteArray stat = read_proc_file(proc + "/stat");
      // Fields after the parenthesised command name: state ppid pgrp ...
      const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
      // A vanished process gives too few fields. Zombies cannot be killed again, and counting them
      // would keep the loop going until the deadline.
      if (fields.size() < 3 || fields[0] == "Z" || fields[0] == "X") continue;
      const bool in_group = group_ > 0 && fields[2].toLongLong() == group_;
      // The entries in environ are separated by NUL bytes. The one put in front lets the marker
      // match even as the first variable.
      if (in_group || ('\0' + read_proc_file(proc + "/environ")).contains(marker)) found.append(pid);
    }
    if (found.isEmpty()) {
      group_ = 0;  // gone for good; the id may be handed out again
      return;
    }
    if (deadline.hasExpired()) {
      qWarning() << "ClientRun: processes survive SIGKILL:" << found;
      return;
    }
    for (pid_t pid : found) ::kill(pid, SIGKILL);
    QThread::msleep(20);
  }
}

// Reading removes the data from QProcess's buffers, so this and the readyRead handlers never
// append the same bytes twice.
void ClientRun::drain_output() {
  stdout_ += process_.readAllStandardOutput();
  stderr_ += process_.readAllStandardError();
}

QByteArray ClientRun::stdout_data() {
  drain_output();
  return stdout_;
}

QByteArray ClientRun::stderr_data() {
  drain_output();
  return stderr_;
}

QString ClientRun::diagnostics() {
  drain_output();
  QString state;
  // Checked first because started_ stays true after an earlier successful run, even when a later
  // start fails.
  if (!start_error_.isEmpty())
    state = QStringLiteral("could not start: %1").arg(start_error_);
  else if (!started_)
    state = QStringLiteral("not started");
  else if (is_running())
    state = QStringLiteral("running as pid %1").arg(process_.processId());
  else if (process_.exitStatus() == QProcess::CrashExit)
    state = QStringLiteral("killed by signal %1").arg(process_.exitCode());
  else
    state = QStringLiteral("exited with code %1").arg(process_.exitCode());
  // The three texts are filled in by one arg() call, so a "%1" inside the stderr output is not
  // taken for a placeholder.
  return QStringLiteral("%1 %2; stderr tail:\n%3").arg(executable_, state, QString::fromUtf8(stderr_.right(4000)));
}

}  // namespace tessivo::test
