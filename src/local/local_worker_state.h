// The handle of the running collection worker helper, behind one lock.
#pragma once

#include <mutex>

namespace tessivo::local {

struct LocalWorkerState {
  std::mutex lock;
};

}  // namespace tessivo::local
