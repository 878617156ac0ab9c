// What support asks about first, kept for this run of the client only: how the latest workbench
// starts ended and how the latest helper runs went. Only the latest of each are kept, so a client
// that runs for weeks holds no more than one that just started. Main thread only.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>

namespace tessivo::core {

class RunRecord {
 public:
  static constexpr std::size_t kept = 50;

  struct StartupOutcome {
    QDateTime at;
    QString outcome;            // "ready", "failed", "timed_out", "check_failed"
    QString message;            // the text the startup page was given; empty when ready
    std::uint64_t load_id = 0;  // 0: the readiness check, before any load
  };

  struct HelperRun {
    std::uint64_t number = 0;
    QString kind;  // "login", "worker", "read", "remove"
    QDateTime started;
    std::chrono::steady_clock::time_point started_clock;
    bool ended = false;
    std::optional<int> exit_code;  // none once ended: ended by the client, or it crashed
    std::optional<std::chrono::milliseconds> duration;
    QString failure;  // why it could not be started; then it never ran
  };

  void add_startup_outcome(const QString &outcome, const QString &message, std::uint64_t load_id);
  // A helper's run begins: the number its end is noted under.
  std::uint64_t helper_started(const QString &kind);
  void helper_ended(std::uint64_t number, std::optional<int> exit_code);
  void helper_not_started(std::uint64_t number, const QString &failure);

  const std::deque<StartupOutcome> &startup_outcomes() const { return startup_; }
  const std::deque<HelperRun> &helper_runs() const { return helpers_; }
  // Both lists as a JSON document (UTF-8), oldest first.
  QByteArray to_json() const;

 private:
  HelperRun *find(std::uint64_t number);

  std::deque<StartupOutcome> startup_;
  std::deque<HelperRun> helpers_;
  std::uint64_t next_number_ = 1;
};

}  // namespace tessivo::core
