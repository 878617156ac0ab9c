// A child's output on Windows, read from pipes of our own (platform/process/win32_output_pipe.h) that
// QProcess never sees. QProcess's own channels cannot wait: its reader takes in whatever the child
// writes, on a thread of the system's, however far the consumer is behind.
#include <qt_windows.h>

#include <QWinEventNotifier>
#include <array>

#include "platform/process/child_output.h"
#include "platform/process/win32_output_pipe.h"

namespace tessivo::platform {

namespace {

class PipeOutput final : public ChildOutput {
 public:
  explicit PipeOutput(std::function<void()> readable) : readable_(std::move(readable)) {}

  ~PipeOutput() override {
    // The notifiers wait on the pipes' events: they go first.
    for (Stream &stream : streams_) stream.notifier.reset();
  }

  Status prepare(QProcess &process, ProcessGroup &group) override {
    for (Stream &stream : streams_)
      if (const unsigned long error = stream.pipe.open()) return std::unexpected(qt_error_string(int(error)));
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    group.prepare(process);
    // The group's changes to the start, then the child's standard output and error become the
    // pipes' ends in place of the null device QProcess opened.
    const auto group_changes = process.createProcessArgumentsModifier();
    const HANDLE out = streams_[0].pipe.child_end();
    const HANDLE err = streams_[1].pipe.child_end();
    process.setCreateProcessArgumentsModifier([group_changes, out, err](QProcess::CreateProcessArguments *arguments) {
      if (group_changes) group_changes(arguments);
      arguments->startupInfo->dwFlags |= STARTF_USESTDHANDLES;
      arguments->startupInfo->hStdOutput = out;
      arguments->startupInfo->hStdError = err;
      arguments->inheritHandles = true;
    });
    return {};
  }

  void started(bool running) override {
    for (Stream &stream : streams_) {
      stream.pipe.close_child_end();
      if (!running) continue;
      stream.notifier = std::make_unique<QWinEventNotifier>(stream.pipe.ready_event());
      QObject::connect(stream.notifier.get(), &QWinEventNotifier::activated, stream.notifier.get(),
                       [this] { readable_(); });
      stream.pipe.arm();
    }
  }

  Chunk read(ChildStream which, qsizetype max, bool child_exited) override {
    Stream &stream = streams_[which == ChildStream::Out ? 0 : 1];
    const win32::OutputPipe::Taken taken = stream.pipe.take(size_t(max), child_exited);
    Chunk chunk;
    chunk.bytes = QByteArray(taken.bytes.data(), qsizetype(taken.bytes.size()));
    chunk.end = taken.ended;
    if (taken.error) chunk.error = qt_error_string(int(taken.error));
    if (taken.ended) {
      stream.ended = true;
      // Its event stays set once the pipe has ended.
      if (stream.notifier) stream.notifier->setEnabled(false);
    }
    return chunk;
  }

  void set_watching(bool watching) override {
    for (Stream &stream : streams_)
      if (stream.notifier && !stream.ended) stream.notifier->setEnabled(watching);
  }

  qsizetype held() const override { return qsizetype(streams_[0].pipe.buffered() + streams_[1].pipe.buffered()); }

 private:
  struct Stream {
    win32::OutputPipe pipe;
    std::unique_ptr<QWinEventNotifier> notifier;
    bool ended = false;
  };

  std::function<void()> readable_;
  std::array<Stream, 2> streams_;  // standard output, standard error
};

}  // namespace

std::unique_ptr<ChildOutput> make_child_output(QProcess &, std::function<void()> readable) {
  return std::make_unique<PipeOutput>(std::move(readable));
}

}  // namespace tessivo::platform
