// A child's output read from pipes of our own, which QProcess never sees: nothing is read ahead,
// so a child that writes faster than the consumer takes its lines waits on its own pipe.
#include <fcntl.h>
#include <unistd.h>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <cstring>

#include "platform/process/child_output.h"

namespace tessivo::platform {

namespace {

QString system_error() {
  return QString::fromLocal8Bit(std::strerror(errno));
}

class PipeOutput final : public ChildOutput {
 public:
  explicit PipeOutput(std::function<void()> readable) : readable_(std::move(readable)) {}

  ~PipeOutput() override {
    for (Pipe &pipe : pipes_) {
      pipe.notifier.reset();
      for (int fd : {pipe.read_end, pipe.write_end})
        if (fd >= 0) ::close(fd);
    }
  }

  Status prepare(QProcess &process, ProcessGroup &group) override {
    for (Pipe &pipe : pipes_) {
      int ends[2];
      if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(system_error());
      pipe.read_end = ends[0];
      pipe.write_end = ends[1];
    }
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    const int out_write = pipes_[0].write_end;
    const int err_write = pipes_[1].write_end;
    group.prepare(process, [out_write, err_write] {
      ::dup2(out_write, STDOUT_FILENO);
      ::dup2(err_write, STDERR_FILENO);
    });
    return {};
  }

  void started(bool running) override {
    for (Pipe &pipe : pipes_) {
      // Only the child writes now: its end of the pipe closes when the child and what it started
      // are gone.
      if (pipe.write_end >= 0) ::close(std::exchange(pipe.write_end, -1));
      if (!running) continue;
      ::fcntl(pipe.read_end, F_SETFL, ::fcntl(pipe.read_end, F_GETFL) | O_NONBLOCK);
      pipe.notifier = std::make_unique<QSocketNotifier>(pipe.read_end, QSocketNotifier::Read);
      QObject::connect(pipe.notifier.get(), &QSocketNotifier::activated, pipe.notifier.get(), [this] { readable_(); });
    }
  }

  Chunk read(ChildStream stream, qsizetype max, bool child_exited) override {
    Pipe &pipe = pipes_[stream == ChildStream::Out ? 0 : 1];
    Chunk chunk;
    chunk.bytes.resize(max);
    const ssize_t count = ::read(pipe.read_end, chunk.bytes.data(), static_cast<size_t>(max));
    if (count > 0) {
      chunk.bytes.truncate(count);
      return chunk;
    }
    chunk.bytes.clear();
    if (count < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!child_exited) return chunk;
    } else if (count < 0) {
      chunk.error = system_error();
    }
    chunk.end = true;
    pipe.ended = true;
    if (pipe.notifier) pipe.notifier->setEnabled(false);
    return chunk;
  }

  void set_watching(bool watching) override {
    for (Pipe &pipe : pipes_)
      if (pipe.notifier && !pipe.ended) pipe.notifier->setEnabled(watching);
  }

  // What is not read stays in the pipe, the child's to wait on.
  qsizetype held() const override { return 0; }

 private:
  struct Pipe {
    int read_end = -1;
    int write_end = -1;
    std::unique_ptr<QSocketNotifier> notifier;
    bool ended = false;
  };

  std::function<void()> readable_;
  std::array<Pipe, 2> pipes_;  // standard output, standard error
};

}  // namespace

std::unique_ptr<ChildOutput> make_child_output(QProcess &, std::function<void()> readable) {
  return std::make_unique<PipeOutput>(std::move(readable));
}

}  // namespace tessivo::platform
