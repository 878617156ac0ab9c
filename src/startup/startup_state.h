// The one shared record of the startup flow: the watched workbench load and the flags that
// coordinate the startup window, the workbench window, the tray and open_workbench. It changes
// only through the events below, which keep its rules whoever calls them: a report counts only
// for the current load, so reported_load_id never passes current_load_id; replacing_workbench is
// set only inside a running open_workbench, and both of that call's flags are down again once it
// has ended, however it ended. Safe to use from several threads at once.
#pragma once

#include <QString>
#include <QUrl>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace tessivo::startup {

class StartupState : public std::enable_shared_from_this<StartupState> {
 public:
  // One open_workbench call from its busy check to its end. The last copy to go takes both of the
  // call's flags down, so a call abandoned half way (its reply dropped, its timer never run) never
  // leaves the next one refused as busy or a window closing instead of hiding.
  class OpenCall {
   public:
    ~OpenCall();
    OpenCall(const OpenCall &) = delete;
    OpenCall &operator=(const OpenCall &) = delete;

    // The call closes the workbench window it replaces: that window may close instead of hiding.
    void begin_replacing();
    // The replaced window has gone.
    void end_replacing();

   private:
    friend class StartupState;
    explicit OpenCall(std::shared_ptr<StartupState> state) : state_(std::move(state)) {}
    std::shared_ptr<StartupState> state_;
  };

  StartupState() = default;
  StartupState(const StartupState &) = delete;
  StartupState &operator=(const StartupState &) = delete;

  // The watched load.

  // A new load: its address, and no document yet. Returns its id, never one given before.
  std::uint64_t begin_load(const QUrl &url);
  // The current load's page moved within itself: the same load, now at `url`.
  void move_in_page(const QUrl &url);
  // Makes `document` the current load's document if the load is of `url`, and returns the load's
  // id; none when the load is of another address.
  std::optional<std::uint64_t> adopt_document(const QUrl &url, const QString &document);
  // The navigation that began the current load at `address` ended without a document of its own
  // (a download, an empty answer, a redirect handed elsewhere): the document the window still
  // shows holds the current load again. False when that navigation is not the current load's.
  bool resume_shown_load(const QUrl &address);
  bool is_load_document(const QString &document) const;
  // True while `load_id` is the current load and no report of it has been accepted: its
  // watchdog may still bring the startup page back.
  bool awaits_report(std::uint64_t load_id) const;
  // A ready report of the current load: the workbench is ready. False, and nothing changes, for
  // any other load.
  bool report_ready(std::uint64_t load_id);
  // A failed report of the current load; false, and nothing changes, for any other load.
  bool report_failed(std::uint64_t load_id);
  // The client itself has seen the current load fail: no watchdog speaks for it any more.
  void fail_current_load();
  // A startup error has gone to the startup page: the workbench is not ready until a load reports
  // ready again.
  void startup_error_delivered();
  // The workbench's page died: the next page to report ready replaces it.
  void page_died();
  // True once after page_died(), for the first page to report ready after it.
  bool take_page_death();

  // open_workbench, outside the acceptance scenarios: hidden_to_tray is cleared for the retry the
  // user asked for (a start at login still held in the tray keeps it), then the call is claimed.
  // None, with hidden_to_tray handled all the same, while another call holds its claim.
  std::shared_ptr<OpenCall> begin_open();

  // The tray.

  // The user hid the client to the tray (a window's close, or the tray's hide): nothing comes
  // forward on its own.
  void hide_to_tray();
  // The user brought a window forward (the tray's show, a later start handing over).
  void show_from_tray();
  // A start at login: the client stays in the tray, its workbench opening behind it, until the
  // user brings a window forward.
  void hold_in_tray();

  QUrl load_url() const;
  std::uint64_t current_load_id() const { return current_load_id_; }
  std::uint64_t reported_load_id() const { return reported_load_id_; }
  bool workbench_ready() const { return workbench_ready_; }
  bool replacing_workbench() const { return replacing_workbench_; }
  bool hidden_to_tray() const { return hidden_to_tray_; }
  bool opening_workbench() const { return opening_workbench_; }
  bool held_in_tray() const { return held_in_tray_; }

 private:
  // Takes the report of `load_id` as the current load's answer, if it is the current load.
  bool accept_report(std::uint64_t load_id);

  // Held only to copy, compare or replace what it guards, and never while another lock is held.
  mutable std::mutex lock_;
  // Guarded by `lock_`.
  QUrl current_load_url_;
  // The document that was handed the current load's id (its token); empty until one was.
  QString current_load_document_;
  // The load whose document the window shows.
  std::uint64_t shown_load_id_ = 0;
  QUrl shown_load_url_;
  QString shown_load_document_;

  // Written under `lock_` as well, so that a report is compared with the load it was taken for.
  std::atomic<std::uint64_t> current_load_id_{0};
  // The highest load id given so far: an id is never given twice, so the watchdog of a load that
  // was left never mistakes a later load for its own.
  std::atomic<std::uint64_t> last_load_id_{0};
  std::atomic<std::uint64_t> reported_load_id_{0};

  std::atomic<bool> workbench_ready_{false};
  std::atomic<bool> replacing_workbench_{false};
  std::atomic<bool> hidden_to_tray_{false};
  std::atomic<bool> opening_workbench_{false};
  // Until the user brings a window forward, open_workbench leaves `hidden_to_tray_` set.
  std::atomic<bool> held_in_tray_{false};
  std::atomic<bool> page_died_{false};
};

}  // namespace tessivo::startup
