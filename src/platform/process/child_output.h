// The platform's part in reading a child's output: where the child writes and how much of it is
// there now. ChildProcess decides when to read, so nothing is taken faster than it is used.
#pragma once

#include <QByteArray>
#include <QProcess>
#include <functional>
#include <memory>
#include <optional>

#include "platform/process/process_group.h"
#include "platform/status.h"

namespace tessivo::platform {

// Which of a child's two output streams.
enum class ChildStream { Out, Err };

class ChildOutput {
 public:
  struct Chunk {
    QByteArray bytes;
    bool end = false;              // nothing more will come on this stream
    std::optional<QString> error;  // reading failed; the stream has ended
  };

  virtual ~ChildOutput() = default;

  // Before the start: routes the child's output to where `read` takes it from, and has the child
  // join `group`.
  virtual Status prepare(QProcess &process, ProcessGroup &group) = 0;
  // After the start was tried.
  virtual void started(bool running) = 0;
  // Up to `max` bytes that the stream holds now; none when the child has not written more. After
  // the child has exited, a stream with nothing left has ended, even if something the child
  // started still holds it open.
  virtual Chunk read(ChildStream stream, qsizetype max, bool child_exited) = 0;
  // Off while the consumer is behind: the facility asks again by itself.
  virtual void set_watching(bool watching) = 0;
  // What has been taken from the child and not yet read: what a flooding child can make the
  // client hold, beyond the lines it hands on.
  virtual qsizetype held() const = 0;
};

// `readable` is called whenever a stream may have more to read.
std::unique_ptr<ChildOutput> make_child_output(QProcess &process, std::function<void()> readable);

}  // namespace tessivo::platform
