// A child together with everything it starts, so that they can be ended together at once; and a
// child that does not outlive the client, even when the client goes without its exit handling.
#pragma once

#include <QProcess>
#include <functional>
#include <memory>

namespace tessivo::platform {

class ProcessGroup {
 public:
  ProcessGroup();
  ~ProcessGroup();
  ProcessGroup(const ProcessGroup &) = delete;
  ProcessGroup &operator=(const ProcessGroup &) = delete;

  // Before the start. Where the platform starts a child by forking, `in_child` runs in the new
  // process before its program; it must be async-signal-safe.
  void prepare(QProcess &process, std::function<void()> in_child = {});
  // After a successful start: the child is in the group from its first instruction on.
  void adopt(QProcess &process);
  // Ends every process of the group; failures are ignored.
  void kill(QProcess &process);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Ends one process outright, one that is not a child of the client's own (a page's renderer that
// no longer answers, say). False when it could not be ended.
bool end_process(qint64 pid);

}  // namespace tessivo::platform
