/*
 * A job handle is stored only once its kill limit is set and the child is in it, so a null handle
 * tells the other methods there is nothing to end.
 */
#include "platform/process/win32_job.h"

#include <windows.h>

namespace tessivo::platform {

KillOnCloseJob::~KillOnCloseJob() {
  if (!job_) return;
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
  // If the count cannot be read, the handle stays open, as though something still ran.
  if (QueryInformationJobObject(job_, JobObjectBasicAccountingInformation, &accounting, sizeof accounting, nullptr) &&
      accounting.ActiveProcesses == 0)
    CloseHandle(job_);
}

bool KillOnCloseJob::adopt_suspended(Handle process, Handle thread) {
  bool adopted = false;
  if (HANDLE job = CreateJobObjectW(nullptr, nullptr)) {
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    adopted = SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits) &&
              AssignProcessToJobObject(job, process);
    // After either failure the new job is still empty, so closing it kills nothing.
    if (adopted)
      job_ = job;
    else
      CloseHandle(job);
  }
  ResumeThread(thread);
  return adopted;
}

void KillOnCloseJob::terminate() {
  if (job_) TerminateJobObject(job_, 1);
}

}  // namespace tessivo::platform
