// On Windows a helper runs in a Job Object of its own, which what it starts joins. The job ends
// them all at once, and since it kills what is in it when its last handle closes, they all end
// with the client, however the client goes.
#include <qt_windows.h>

#include "platform/process_group.h"

namespace tessivo::platform {

struct ProcessGroup::State {
  HANDLE job = nullptr;
  // QProcess's own record of the child, filled in by its CreateProcess call.
  PROCESS_INFORMATION *created = nullptr;
};

ProcessGroup::ProcessGroup() : state_(std::make_unique<State>()) {}

ProcessGroup::~ProcessGroup() {
  if (!state_->job) return;
  // Closing the job ends whatever is still in it. What the helper left running when it ended
  // lives on, as it does elsewhere, until the client ends: then the system closes the handle.
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  if (QueryInformationJobObject(state_->job, JobObjectBasicAccountingInformation, &accounting, sizeof accounting,
                                nullptr) &&
      accounting.ActiveProcesses == 0)
    CloseHandle(state_->job);
}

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
  if (!created) return;
  HANDLE job = CreateJobObjectW(nullptr, nullptr);
  if (job) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
        AssignProcessToJobObject(job, created->hProcess))
      state_->job = job;
    else
      CloseHandle(job);
  }
  // Let go in every case: without the job the child still runs, and only it can be ended.
  ResumeThread(created->hThread);
}

void ProcessGroup::kill(QProcess &process) {
  if (state_->job) TerminateJobObject(state_->job, 1);
  process.kill();
}

}  // namespace tessivo::platform
