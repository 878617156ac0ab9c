// A child's output read through QProcess's own channels, the form Windows builds use. QProcess
// takes in whatever the child writes; the facility takes lines out of it at the consumer's pace.
#include "platform/child_output.h"

namespace tessivo::platform {

namespace {

class ChannelOutput final : public ChildOutput {
 public:
  ChannelOutput(QProcess &process, std::function<void()> readable) : process_(process) {
    QObject::connect(&process, &QProcess::readyReadStandardOutput, &process, readable);
    QObject::connect(&process, &QProcess::readyReadStandardError, &process, readable);
  }

  Status prepare(QProcess &process, ProcessGroup &group) override {
    process.setProcessChannelMode(QProcess::SeparateChannels);
    group.prepare(process);
    return {};
  }

  void started(bool) override {}

  // QProcess has taken in everything the child wrote by the time it reports the exit.
  Chunk read(ChildStream stream, qsizetype max, bool child_exited) override {
    process_.setReadChannel(stream == ChildStream::Out ? QProcess::StandardOutput : QProcess::StandardError);
    Chunk chunk;
    chunk.bytes = process_.read(max);
    chunk.end = child_exited && process_.bytesAvailable() == 0;
    return chunk;
  }

  // A notice of new output is cheap to ignore: reading asks the consumer first.
  void set_watching(bool) override {}

 private:
  QProcess &process_;
};

}  // namespace

std::unique_ptr<ChildOutput> make_child_output(QProcess &process, std::function<void()> readable) {
  return std::make_unique<ChannelOutput>(process, std::move(readable));
}

}  // namespace tessivo::platform
