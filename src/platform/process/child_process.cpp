#include "platform/process/child_process.h"

#include <QProcessEnvironment>

#include "platform/process/child_output.h"

namespace tessivo::platform {

namespace {

// How long reading waits before it asks again whether the consumer has caught up.
constexpr int busy_retry_ms = 5;
// How much is read from a stream at a time: the most that goes to a consumer between two of its
// answers to `busy`.
constexpr qsizetype read_chunk = 64 * 1024;

QList<QPointer<ChildProcess>> &registry() {
  static QList<QPointer<ChildProcess>> children;
  return children;
}

}  // namespace

ChildProcess::ChildProcess(Handlers handlers)
    : handlers_(std::move(handlers)), output_(make_child_output(process_, [this] { pump(); })) {
  retry_.setSingleShot(true);
  connect(&retry_, &QTimer::timeout, this, [this] {
    output_->set_watching(true);
    pump();
  });
  more_.setSingleShot(true);
  connect(&more_, &QTimer::timeout, this, [this] { pump(); });
  connect(&process_, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
    exited_ = true;
    // A child we ended has no exit code of its own, whatever the platform made up for it.
    if (status == QProcess::NormalExit && !killed_) exit_code_ = code;
    pump();
  });
  connect(&process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // A failed start is the start's own answer, and a crash is told by the termination.
    if (error == QProcess::FailedToStart || error == QProcess::Crashed) return;
    if (handlers_.error) handlers_.error(process_.errorString());
  });
}

ChildProcess::~ChildProcess() {
  registry().removeAll(QPointer<ChildProcess>(this));
}

std::expected<ChildProcess *, QString> ChildProcess::start(const Launch &what, Handlers handlers) {
  auto *child = new ChildProcess(std::move(handlers));
  if (auto launched = child->launch(what); !launched) {
    delete child;
    return std::unexpected(launched.error());
  }
  registry().append(child);
  return child;
}

Status ChildProcess::launch(const Launch &what) {
  process_.setProgram(what.program);
  process_.setArguments(what.arguments);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  for (const auto &[name, value] : what.extra_environment) environment.insert(name, value);
  process_.setProcessEnvironment(environment);

  if (auto prepared = output_->prepare(process_, group_); !prepared) return prepared;
  process_.start();
  const bool running = process_.waitForStarted();
  output_->started(running);
  if (!running) return std::unexpected(process_.errorString());
  group_.adopt(process_);
  return {};
}

void ChildProcess::close_stdin() {
  process_.closeWriteChannel();
}

qint64 ChildProcess::pid() const {
  return process_.processId();
}

void ChildProcess::terminate() {
  if (exited_ || process_.state() == QProcess::NotRunning) return;
  killed_ = true;
  group_.kill(process_);
}

void ChildProcess::terminate_all() {
  const auto children = registry();
  for (const QPointer<ChildProcess> &child : children)
    if (child) child->terminate();
}

// Reads what the streams hold now, one chunk each, asking the consumer before every read. Nothing
// else reads: the platform's notices, the wait for the consumer and what is left after a read all
// end up here, so the same rules hold whichever way the output arrives.
void ChildProcess::pump() {
  if (finished_) return;
  bool more = false;
  for (Channel *channel : {&out_, &err_}) {
    if (channel->at_end) continue;
    if (handlers_.busy && handlers_.busy()) return hold_back();
    ChildOutput::Chunk chunk = output_->read(channel->stream, read_chunk, exited_);
    if (chunk.error && handlers_.error) handlers_.error(*chunk.error);
    channel->lines.feed(chunk.bytes, [this, channel](const QString &line) {
      if (handlers_.line) handlers_.line(channel->stream, line);
    });
    if (chunk.end) {
      channel->at_end = true;
      if (const auto last = channel->lines.finish(); last && handlers_.line) handlers_.line(channel->stream, *last);
    } else if (!chunk.bytes.isEmpty()) {
      more = true;
    }
  }
  // The exit is told only after every line the child wrote.
  if (exited_ && out_.at_end && err_.at_end) return finish();
  // The platform tells of new output, not of output already taken in and not yet read; after the
  // exit it tells of nothing at all.
  if (more || exited_) more_.start(0);
}

void ChildProcess::hold_back() {
  output_->set_watching(false);
  if (!retry_.isActive()) retry_.start(busy_retry_ms);
}

void ChildProcess::finish() {
  finished_ = true;
  retry_.stop();
  more_.stop();
  output_->set_watching(false);
  auto terminated = std::move(handlers_.terminated);
  handlers_ = {};
  deleteLater();
  if (terminated) terminated(exit_code_);
}

}  // namespace tessivo::platform
