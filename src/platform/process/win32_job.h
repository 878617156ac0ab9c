// A Job Object that ends every process in it when its last handle closes, so that a helper and
// whatever it starts end with the client, however the client goes. Plain Win32 without Qt, so that
// it is built and tested on its own under Wine (tests/windows).
#pragma once

namespace tessivo::platform {

class KillOnCloseJob {
 public:
  // A Win32 HANDLE, so that <windows.h> and its macros stay out of the header.
  using Handle = void *;

  KillOnCloseJob() = default;
  // Closes the job only when nothing in it runs any more: closing it would end what the helper left
  // running when it ended, which lives on, as it does elsewhere, until the client ends and the
  // system closes the handle.
  ~KillOnCloseJob();
  KillOnCloseJob(const KillOnCloseJob &) = delete;
  KillOnCloseJob &operator=(const KillOnCloseJob &) = delete;

  // Puts a child created with CREATE_SUSPENDED into a new job and then lets its first thread go,
  // so nothing it starts can begin outside. The thread is let go in every case: without the job
  // the child still runs, and only it can be ended. Returns whether the child is in the job.
  bool adopt_suspended(Handle process, Handle thread);
  // Ends every process in the job; without a job, nothing.
  void terminate();

 private:
  Handle job_ = nullptr;
};

}  // namespace tessivo::platform
