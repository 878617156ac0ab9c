// The handle of the running collection worker helper, behind one lock.
#pragma once

#include <QPointer>
#include <QString>
#include <mutex>
#include <optional>
#include <utility>

#include "platform/process/child_process.h"

namespace tessivo::local {

struct LocalWorkerState {
  std::mutex lock;
  // Present from a successful start until the helper's end has been seen or the client stops it.
  QPointer<platform::ChildProcess> worker;
  // The status the page was last told, so that a page that comes later (after a retry, or after
  // its renderer died) is told it too.
  std::optional<std::pair<bool, QString>> last_status;
};

}  // namespace tessivo::local
