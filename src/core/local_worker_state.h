// The handle of the running collection worker helper, behind one lock.
#pragma once

#include <QPointer>
#include <mutex>

#include "platform/child_process.h"

namespace tessivo::core {

struct LocalWorkerState {
  std::mutex lock;
  // Present from a successful start until the helper's end has been seen or the client stops it.
  QPointer<platform::ChildProcess> worker;
};

}  // namespace tessivo::core
