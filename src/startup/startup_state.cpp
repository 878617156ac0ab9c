/*
 * Tracks one watched load at a time by a growing id and accepts a report only when it names the
 * current load. A load goes from begin_load to adopt_document, which also copies it into the shown
 * load, and then to report_ready or report_failed; resume_shown_load returns to that copy. A
 * load's address, document and id change together under lock_, while the window and tray flags are
 * atomics outside it.
 */
#include "startup/startup_state.h"

#include "core/predicates.h"

namespace tessivo::startup {

StartupState::OpenCall::~OpenCall() {
  state_->replacing_workbench_ = false;
  state_->opening_workbench_ = false;
}

void StartupState::OpenCall::begin_replacing() {
  state_->replacing_workbench_ = true;
}

void StartupState::OpenCall::end_replacing() {
  state_->replacing_workbench_ = false;
}

std::uint64_t StartupState::begin_load(const QUrl &url) {
  std::lock_guard guard(lock_);
  current_load_url_ = url;
  current_load_document_.clear();
  const std::uint64_t id = ++last_load_id_;
  current_load_id_ = id;
  return id;
}

void StartupState::move_in_page(const QUrl &url) {
  std::lock_guard guard(lock_);
  current_load_url_ = url;
  // The shown copy follows the page's move, so that a later resume_shown_load goes back to where
  // the page now is, not to where it first loaded.
  if (shown_load_id_ == current_load_id_) shown_load_url_ = url;
}

std::optional<std::uint64_t> StartupState::adopt_document(const QUrl &url, const QString &document) {
  std::lock_guard guard(lock_);
  if (!core::same_address(url, current_load_url_)) return std::nullopt;
  current_load_document_ = document;
  shown_load_id_ = current_load_id_;
  shown_load_url_ = current_load_url_;
  shown_load_document_ = document;
  return shown_load_id_;
}

bool StartupState::resume_shown_load(const QUrl &address) {
  std::lock_guard guard(lock_);
  // Only a load still without a document can be given up for the shown one. With load 3 shown and
  // load 4 begun, 3 becomes current again, and the next begin_load gives 5 because last_load_id_
  // stays at 4.
  if (!current_load_document_.isEmpty() || shown_load_id_ == 0 || shown_load_id_ == current_load_id_ ||
      !core::same_address(address, current_load_url_))
    return false;
  current_load_url_ = shown_load_url_;
  current_load_document_ = shown_load_document_;
  current_load_id_ = shown_load_id_;
  // The left load may have been answered already (it failed); the shown one then counts as
  // answered too, as it did for its watchdog before.
  if (reported_load_id_ > current_load_id_) reported_load_id_ = current_load_id_.load();
  return true;
}

bool StartupState::is_load_document(const QString &document) const {
  std::lock_guard guard(lock_);
  // The current document is empty until one is adopted, so an empty argument would otherwise match
  // a load that has none.
  return !document.isEmpty() && document == current_load_document_;
}

bool StartupState::awaits_report(std::uint64_t load_id) const {
  return current_load_id_ == load_id && reported_load_id_ < load_id;
}

bool StartupState::accept_report(std::uint64_t load_id) {
  std::lock_guard guard(lock_);
  // Load ids begin at 1: a report of load 0 came before any load.
  if (load_id == 0 || load_id != current_load_id_) return false;
  reported_load_id_ = load_id;
  return true;
}

bool StartupState::report_ready(std::uint64_t load_id) {
  if (!accept_report(load_id)) return false;
  workbench_ready_ = true;
  return true;
}

bool StartupState::report_failed(std::uint64_t load_id) {
  return accept_report(load_id);
}

void StartupState::fail_current_load() {
  std::lock_guard guard(lock_);
  reported_load_id_ = current_load_id_.load();
}

void StartupState::startup_error_delivered() {
  workbench_ready_ = false;
}

void StartupState::page_died() {
  page_died_ = true;
}

bool StartupState::take_page_death() {
  return page_died_.exchange(false);
}

std::shared_ptr<StartupState::OpenCall> StartupState::begin_open() {
  hidden_to_tray_ = held_in_tray_.load();
  bool expected = false;
  // One caller alone turns the flag from false to true. Its OpenCall shares ownership of this
  // record, which must therefore be held by a shared_ptr, and lowers the flag when destroyed.
  if (!opening_workbench_.compare_exchange_strong(expected, true)) return nullptr;
  return std::shared_ptr<OpenCall>(new OpenCall(shared_from_this()));
}

void StartupState::hide_to_tray() {
  hidden_to_tray_ = true;
}

void StartupState::show_from_tray() {
  held_in_tray_ = false;
  hidden_to_tray_ = false;
}

void StartupState::hold_in_tray() {
  held_in_tray_ = true;
  hidden_to_tray_ = true;
}

QUrl StartupState::load_url() const {
  std::lock_guard guard(lock_);
  return current_load_url_;
}

}  // namespace tessivo::startup
