#include "core/run_record.h"

#include <nlohmann/json.hpp>

namespace tessivo::core {

namespace {

template <typename T>
void keep_latest(std::deque<T> &list) {
  while (list.size() > RunRecord::kept) list.pop_front();
}

std::string time_text(const QDateTime &at) {
  return at.toOffsetFromUtc(at.offsetFromUtc()).toString(Qt::ISODateWithMs).toStdString();
}

}  // namespace

void RunRecord::add_startup_outcome(const QString &outcome, const QString &message, std::uint64_t load_id) {
  startup_.push_back({QDateTime::currentDateTime(), outcome, message, load_id});
  keep_latest(startup_);
}

std::uint64_t RunRecord::helper_started(const QString &kind) {
  const std::uint64_t number = next_number_++;
  HelperRun run;
  run.number = number;
  run.kind = kind;
  run.started = QDateTime::currentDateTime();
  run.started_clock = std::chrono::steady_clock::now();
  helpers_.push_back(std::move(run));
  keep_latest(helpers_);
  return number;
}

void RunRecord::helper_ended(std::uint64_t number, std::optional<int> exit_code) {
  HelperRun *run = find(number);
  if (!run) return;
  run->ended = true;
  run->exit_code = exit_code;
  run->duration =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - run->started_clock);
}

void RunRecord::helper_not_started(std::uint64_t number, const QString &failure) {
  HelperRun *run = find(number);
  if (!run) return;
  run->ended = true;
  run->failure = failure;
  run->duration = std::chrono::milliseconds(0);
}

RunRecord::HelperRun *RunRecord::find(std::uint64_t number) {
  // A run that has dropped out of the record has nothing left to note its end on.
  for (HelperRun &run : helpers_)
    if (run.number == number) return &run;
  return nullptr;
}

QByteArray RunRecord::to_json() const {
  nlohmann::ordered_json startup = nlohmann::ordered_json::array();
  for (const StartupOutcome &entry : startup_) {
    nlohmann::ordered_json item{{"at", time_text(entry.at)}, {"outcome", entry.outcome.toStdString()}};
    if (entry.load_id) item["load_id"] = entry.load_id;
    if (!entry.message.isEmpty()) item["message"] = entry.message.toStdString();
    startup.push_back(std::move(item));
  }
  nlohmann::ordered_json helpers = nlohmann::ordered_json::array();
  for (const HelperRun &run : helpers_) {
    nlohmann::ordered_json item{{"kind", run.kind.toStdString()}, {"started", time_text(run.started)}};
    if (!run.failure.isEmpty()) {
      item["not_started"] = run.failure.toStdString();
    } else if (!run.ended) {
      item["running"] = true;
    } else {
      item["exit_code"] = run.exit_code ? nlohmann::ordered_json(*run.exit_code) : nlohmann::ordered_json(nullptr);
    }
    if (run.duration) item["duration_ms"] = run.duration->count();
    helpers.push_back(std::move(item));
  }
  const nlohmann::ordered_json document{{"startup_outcomes", std::move(startup)}, {"helper_runs", std::move(helpers)}};
  return QByteArray::fromStdString(document.dump(2)) + '\n';
}

}  // namespace tessivo::core
