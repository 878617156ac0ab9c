// The one shared record of the startup flow: the watched workbench load and the flags that
// coordinate the startup window, the workbench window, the tray and open_workbench.
#pragma once

#include <QString>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "core/predicates.h"

namespace tessivo::core {

// A readiness check begun when the process started, so that it runs while the startup page
// loads and waits instead of after; the first open_workbench takes its answer. Main thread only.
struct EarlyCheck {
  bool finished = false;
  std::optional<QString> failure;  // the check's answer once finished: none for success
  std::chrono::steady_clock::time_point finished_at;
  // The open_workbench that took the check while it ran, waiting for its answer.
  std::function<void(std::optional<QString>)> taker;
};

struct StartupState {
  // Guarded by `lock`, and only ever held to copy, compare or replace them.
  QUrl current_load_url;
  // The document that was handed the current load's id (its token); empty until one was.
  QString current_load_document;
  std::mutex lock;

  std::atomic<std::uint64_t> current_load_id{0};
  std::atomic<std::uint64_t> reported_load_id{0};

  std::atomic<bool> workbench_ready{false};
  std::atomic<bool> replacing_workbench{false};
  std::atomic<bool> hidden_to_tray{false};
  std::atomic<bool> opening_workbench{false};

  // Until an open_workbench takes it; main thread only.
  std::shared_ptr<EarlyCheck> early_check;

  QUrl load_url() {
    std::lock_guard guard(lock);
    return current_load_url;
  }
  void set_load_url(const QUrl &url) {
    std::lock_guard guard(lock);
    current_load_url = url;
  }
  // A new load: its address, and no document yet.
  void begin_load(const QUrl &url) {
    std::lock_guard guard(lock);
    current_load_url = url;
    current_load_document.clear();
  }
  // Makes `document` the current load's document if the load is of `url`.
  bool adopt_document(const QUrl &url, const QString &document) {
    std::lock_guard guard(lock);
    if (!same_address(url, current_load_url)) return false;
    current_load_document = document;
    return true;
  }
  bool is_load_document(const QString &document) {
    std::lock_guard guard(lock);
    return !document.isEmpty() && document == current_load_document;
  }
};

}  // namespace tessivo::core
