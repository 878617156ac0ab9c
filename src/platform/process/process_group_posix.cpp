// On POSIX systems a helper is the leader of a process group of its own, which what it starts
// joins unless it leaves on purpose.
#include <sys/types.h>
#include <unistd.h>
#include <QtGlobal>
#include <csignal>
#ifdef Q_OS_LINUX
#include <sys/prctl.h>
#endif

#include "platform/process/process_group.h"

namespace tessivo::platform {

struct ProcessGroup::State {};

ProcessGroup::ProcessGroup() : state_(std::make_unique<State>()) {}
ProcessGroup::~ProcessGroup() = default;

void ProcessGroup::prepare(QProcess &process, std::function<void()> in_child) {
  process.setChildProcessModifier([in_child = std::move(in_child)] {
    if (in_child) in_child();
    ::setpgid(0, 0);
#ifdef Q_OS_LINUX
    // A helper whose client died without its exit handling has no one left to read it.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
#endif
  });
}

void ProcessGroup::adopt(QProcess &) {}

void ProcessGroup::kill(QProcess &process) {
  if (const qint64 id = process.processId(); id > 0) ::kill(-static_cast<pid_t>(id), SIGKILL);
  process.kill();
}

bool end_process(qint64 pid) {
  return pid > 0 && ::kill(static_cast<pid_t>(pid), SIGKILL) == 0;
}

}  // namespace tessivo::platform
