// What the driver measures with: a monotonic clock, the memory of a process tree, the moment a
// window is mapped on the X display, and the statistics of the samples.
#pragma once

#include <QString>
#include <QStringList>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <sys/types.h>

#include "x_display.h"

using Clock = std::chrono::steady_clock;

inline double ms_since(Clock::time_point start, Clock::time_point end = Clock::now()) {
  return std::chrono::duration<double, std::milli>(end - start).count();
}

// Proportional set size of one process, in MiB; 0 if it is gone.
double pss_mib(pid_t pid);
// The same summed over a process and all its descendants.
double tree_pss_mib(pid_t root);

// CPU time (user and system, reaped children included) used so far by a process and all its
// live descendants, in ms; it moves in steps of the kernel's clock tick (10 ms).
double tree_cpu_ms(pid_t root);
// One line per process of the tree: its CPU time and what it is (Chromium's --type, else its name).
QStringList tree_cpu_breakdown(pid_t root);

// Nearest-rank quantile (0.5 = median) of the values; NaN when there are none.
double quantile(std::vector<double> values, double q);
inline double median(std::vector<double> values) {
  return quantile(std::move(values), 0.5);
}

// Watches the root window of $DISPLAY for top-level windows being mapped.
class MapWatcher {
 public:
  MapWatcher();
  ~MapWatcher();
  MapWatcher(const MapWatcher &) = delete;
  MapWatcher &operator=(const MapWatcher &) = delete;

  bool ok() const { return connection_ != nullptr; }
  // Forgets the windows mapped so far.
  void drain();
  // Runs the event loop until a window titled `title` is mapped and returns when that was seen;
  // none on timeout or once `alive` says the program that was to map it has gone.
  std::optional<Clock::time_point> wait_for(const QString &title, std::chrono::milliseconds timeout,
                                            const std::function<bool()> &alive);

 private:
  XDisplay display_;
  xcb_connection_t *connection_ = nullptr;  // the display's, while it has one
};
