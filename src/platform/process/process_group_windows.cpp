// On Windows a helper runs in a Job Object of its own (platform/process/win32_job.h), which what it starts
// joins. The job ends them all at once, and since it kills what is in it when its last handle
// closes, they all end with the client, however the client goes.
#include <qt_windows.h>

#include <utility>

#include "platform/process/process_group.h"
#include "platform/process/win32_job.h"

namespace tessivo::platform {

struct ProcessGroup::State {
  KillOnCloseJob job;
  // QProcess's own record of the child, filled in by its CreateProcess call.
  PROCESS_INFORMATION *created = nullptr;
};

ProcessGroup::ProcessGroup() : state_(std::make_unique<State>()) {}

ProcessGroup::~ProcessGroup() = default;

void ProcessGroup::prepare(QProcess &process, std::function<void()>) {
  State *state = state_.get();
  // The child is held at its first instruction until it is in the job, so nothing it starts can
  // begin outside.
  process.setCreateProcessArgumentsModifier([state](QProcess::CreateProcessArguments *arguments) {
    arguments->flags |= CREATE_SUSPENDED;
    state->created = arguments->processInformation;
  });
}

void ProcessGroup::adopt(QProcess &) {
  PROCESS_INFORMATION *created = std::exchange(state_->created, nullptr);
  if (created) state_->job.adopt_suspended(created->hProcess, created->hThread);
}

void ProcessGroup::kill(QProcess &process) {
  state_->job.terminate();
  process.kill();
}

bool end_process(qint64 pid) {
  if (pid <= 0) return false;
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
  if (!process) return false;
  const bool ended = TerminateProcess(process, 1) != 0;
  CloseHandle(process);
  return ended;
}

}  // namespace tessivo::platform
