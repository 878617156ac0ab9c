// The one shared record of the startup flow: the watched workbench load and the flags that
// coordinate the startup window, the workbench window, the tray and open_workbench.
#pragma once

#include <QString>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "core/predicates.h"

namespace tessivo::startup {

struct StartupState {
  // Guarded by `lock`, and only ever held to copy, compare or replace them.
  QUrl current_load_url;
  // The document that was handed the current load's id (its token); empty until one was.
  QString current_load_document;
  std::mutex lock;

  // The load whose document the window shows; guarded by `lock` like the address above.
  std::uint64_t shown_load_id = 0;
  QUrl shown_load_url;
  QString shown_load_document;

  std::atomic<std::uint64_t> current_load_id{0};
  // The highest load id given so far: an id is never given twice, so the watchdog of a load that
  // was left never mistakes a later load for its own.
  std::atomic<std::uint64_t> last_load_id{0};
  std::atomic<std::uint64_t> reported_load_id{0};

  std::atomic<bool> workbench_ready{false};
  std::atomic<bool> replacing_workbench{false};
  std::atomic<bool> hidden_to_tray{false};
  std::atomic<bool> opening_workbench{false};
  // A start at login stays in the tray until the user brings a window forward (the tray's show):
  // until then open_workbench leaves `hidden_to_tray` set, so nothing comes forward on its own.
  std::atomic<bool> held_in_tray{false};
  // The workbench's page died: the next page that reports ready is told the worker's latest status,
  // which the dead page had and the new one would otherwise wait for.
  std::atomic<bool> page_died{false};

  QUrl load_url() {
    std::lock_guard guard(lock);
    return current_load_url;
  }
  void set_load_url(const QUrl &url) {
    std::lock_guard guard(lock);
    current_load_url = url;
    if (shown_load_id == current_load_id) shown_load_url = url;
  }
  // A new load: its address, and no document yet. Returns its id, never one given before.
  std::uint64_t begin_load(const QUrl &url) {
    std::lock_guard guard(lock);
    current_load_url = url;
    current_load_document.clear();
    const std::uint64_t id = ++last_load_id;
    current_load_id = id;
    return id;
  }
  // Makes `document` the current load's document if the load is of `url`.
  bool adopt_document(const QUrl &url, const QString &document) {
    std::lock_guard guard(lock);
    if (!core::same_address(url, current_load_url)) return false;
    current_load_document = document;
    shown_load_id = current_load_id;
    shown_load_url = current_load_url;
    shown_load_document = document;
    return true;
  }
  // The navigation that began the current load at `address` ended without a document of its own
  // (a download, an empty answer, a redirect handed elsewhere): the document the window still
  // shows holds the current load again. False when that navigation is not the current load's.
  bool resume_shown_load(const QUrl &address) {
    std::lock_guard guard(lock);
    if (!current_load_document.isEmpty() || shown_load_id == 0 || shown_load_id == current_load_id ||
        !core::same_address(address, current_load_url))
      return false;
    current_load_url = shown_load_url;
    current_load_document = shown_load_document;
    current_load_id = shown_load_id;
    return true;
  }
  bool is_load_document(const QString &document) {
    std::lock_guard guard(lock);
    return !document.isEmpty() && document == current_load_document;
  }
};

}  // namespace tessivo::startup
