#include "platform/child_process.h"

#include <QProcessEnvironment>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/ioctl.h>
#include <cerrno>
#include <csignal>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif
#include <unistd.h>
#endif

namespace tessivo::platform {

namespace {

// How long reading waits before it asks again whether the consumer has caught up.
constexpr int busy_retry_ms = 5;
// How much is read from a pipe at a time.
constexpr qsizetype read_chunk = 64 * 1024;

QList<QPointer<ChildProcess>> &registry() {
  static QList<QPointer<ChildProcess>> children;
  return children;
}

}  // namespace

ChildProcess::ChildProcess(Handlers handlers) : handlers_(std::move(handlers)) {
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, [this] {
    for (Channel *channel : {&out_, &err_})
      if (channel->notifier && !channel->at_end) channel->notifier->setEnabled(true);
    if (exited_) finish_if_done();
  });
  connect(&process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    exited_ = true;
    if (status == QProcess::NormalExit) exit_code_ = code;
    finish_if_done();
  });
  connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // A failed start is the start's own answer, and a crash is told by the termination.
    if (error == QProcess::FailedToStart || error == QProcess::Crashed) return;
    if (handlers_.error) handlers_.error(process_.errorString());
  });
}

ChildProcess::~ChildProcess() {
  for (Channel *channel : {&out_, &err_}) {
#ifdef Q_OS_UNIX
    if (channel->fd >= 0) ::close(channel->fd);
#endif
    channel->fd = -1;
  }
  registry().removeAll(QPointer<ChildProcess>(this));
}

std::expected<ChildProcess *, QString> ChildProcess::start(const Launch &what, Handlers handlers) {
  auto *child = new ChildProcess(std::move(handlers));
  if (auto failure = child->launch(what)) {
    delete child;
    return std::unexpected(*failure);
  }
  registry().append(child);
  return child;
}

std::optional<QString> ChildProcess::launch(const Launch &what) {
  process_.setProgram(what.program);
  process_.setArguments(what.arguments);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const auto &[name, value] : what.extra_environment) environment.insert(name, value);
  process_.setProcessEnvironment(environment);

#ifdef Q_OS_UNIX
  // The child writes into pipes of our own, which we read only as fast as the consumer takes
  // lines; QProcess would drain them into memory as fast as the child writes.
  int out_pipe[2];
  int err_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0) return QString::fromLocal8Bit(std::strerror(errno));
  if (::pipe2(err_pipe, O_CLOEXEC) != 0) {
    const QString failure = QString::fromLocal8Bit(std::strerror(errno));
    ::close(out_pipe[0]);
    ::close(out_pipe[1]);
    return failure;
  }
  process_.setStandardOutputFile(QProcess::nullDevice());
  process_.setStandardErrorFile(QProcess::nullDevice());
  const int out_write = out_pipe[1];
  const int err_write = err_pipe[1];
  process_.setChildProcessModifier([out_write, err_write] {
    ::dup2(out_write, STDOUT_FILENO);
    ::dup2(err_write, STDERR_FILENO);
    // Its own process group, so that ending it ends what it started too.
    ::setpgid(0, 0);
#ifdef Q_OS_LINUX
    // A helper whose client died without its exit handling has no one left to read it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  });
  process_.start();
  const bool started = process_.waitForStarted();
  ::close(out_write);
  ::close(err_write);
  out_.fd = out_pipe[0];
  err_.fd = err_pipe[0];
  if (!started) return process_.errorString();
  for (Channel *channel : {&out_, &err_}) {
    ::fcntl(channel->fd, F_SETFL, ::fcntl(channel->fd, F_GETFL) | O_NONBLOCK);
    channel->notifier = new QSocketNotifier(channel->fd, QSocketNotifier::Read, this);
    connect(channel->notifier, &QSocketNotifier::activated, this, [this, channel] { read_some(*channel); });
  }
#else
  process_.start();
  if (!process_.waitForStarted()) return process_.errorString();
  connect(&process_, &QProcess::readyReadStandardOutput, this, [this] { read_some(out_); });
  connect(&process_, &QProcess::readyReadStandardError, this, [this] { read_some(err_); });
#endif
  return std::nullopt;
}

void ChildProcess::close_stdin() {
  process_.closeWriteChannel();
}

qint64 ChildProcess::pid() const {
  return process_.processId();
}

void ChildProcess::terminate() {
  if (exited_ || process_.state() == QProcess::NotRunning) return;
#ifdef Q_OS_UNIX
  if (const qint64 id = process_.processId(); id > 0) ::kill(-static_cast<pid_t>(id), SIGKILL);
#endif
  process_.kill();
}

void ChildProcess::terminate_all() {
  const auto children = registry();
  for (const QPointer<ChildProcess> &child : children)
    if (child) child->terminate();
}

void ChildProcess::wait_until_consumer_catches_up() {
  for (Channel *channel : {&out_, &err_})
    if (channel->notifier) channel->notifier->setEnabled(false);
  if (!retry_.isActive()) retry_.start(busy_retry_ms);
}

void ChildProcess::read_some(Channel &channel) {
  if (channel.at_end || finished_) return;
  if (handlers_.busy && handlers_.busy()) return wait_until_consumer_catches_up();
  QByteArray chunk;
#ifdef Q_OS_UNIX
  chunk.resize(read_chunk);
  const ssize_t count = ::read(channel.fd, chunk.data(), static_cast<size_t>(chunk.size()));
  if (count < 0) {
    if (errno == EAGAIN || errno == EINTR) return;
    if (handlers_.error) handlers_.error(QString::fromLocal8Bit(std::strerror(errno)));
  }
  if (count <= 0) {
    channel.at_end = true;
    if (channel.notifier) channel.notifier->setEnabled(false);
    deliver_last_line(channel);
    return finish_if_done();
  }
  chunk.truncate(count);
#else
  chunk = channel.stream == Stream::Out ? process_.readAllStandardOutput() : process_.readAllStandardError();
#endif
  channel.lines.feed(chunk, [this, &channel](const QString &line) {
    if (handlers_.line) handlers_.line(channel.stream, line);
  });
}

void ChildProcess::deliver_last_line(Channel &channel) {
  if (const auto last = channel.lines.finish(); last && handlers_.line) handlers_.line(channel.stream, *last);
}

void ChildProcess::finish_if_done() {
  if (!exited_ || finished_) return;
#ifdef Q_OS_UNIX
  // Whatever the child wrote before it ended is delivered before its end. A pipe that stays open
  // after the child is gone (something it started holds it) counts as drained once it is empty.
  for (Channel *channel : {&out_, &err_}) {
    int available = 0;
    while (!channel->at_end && ::ioctl(channel->fd, FIONREAD, &available) == 0 && available > 0) {
      if (handlers_.busy && handlers_.busy()) return wait_until_consumer_catches_up();
      read_some(*channel);
    }
  }
#else
  read_some(out_);
  read_some(err_);
#endif
  if (finished_) return;
  finished_ = true;
  for (Channel *channel : {&out_, &err_}) {
    if (channel->notifier) channel->notifier->setEnabled(false);
    deliver_last_line(*channel);
  }
  auto terminated = std::move(handlers_.terminated);
  handlers_ = {};
  deleteLater();
  if (terminated) terminated(exit_code_);
}

}  // namespace tessivo::platform
