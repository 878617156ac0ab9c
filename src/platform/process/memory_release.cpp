#include "platform/process/memory_release.h"

#include <QThreadPool>
#include <algorithm>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tessivo::platform {

namespace {

// How long nothing may have come before the release runs: shorter than the pause between two
// bursts of a helper's output, so that a worker that writes all day still gets its memory back.
constexpr qint64 quiet_ms = 500;
// A release walks every arena, each under its lock, and took 3 to 80 ms on a busy client on two
// loaded cores: off the main thread, and at most this often.
constexpr qint64 release_spacing_ms = 5000;

}  // namespace

MemoryRelease::MemoryRelease(QObject *parent) : QObject(parent) {
  quiet_.setSingleShot(true);
  connect(&quiet_, &QTimer::timeout, this, &MemoryRelease::release);
}

void MemoryRelease::after_activity() {
  const qint64 spacing_left = since_release_.isValid() ? release_spacing_ms - since_release_.elapsed() : 0;
  quiet_.start(int(std::max(quiet_ms, spacing_left)));
}

void MemoryRelease::release() {
  since_release_.start();
  QThreadPool::globalInstance()->start([] { release_free_memory(); });
}

bool release_free_memory() {
#ifdef __GLIBC__
  malloc_trim(0);
  return true;
#else
  return false;
#endif
}

}  // namespace tessivo::platform
