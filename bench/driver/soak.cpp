
#include "soak.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include "measure.h"
#include "soak_display.h"
#include "soak_proc.h"
#include "soak_report.h"
#include "soak_run.h"
#include "startup/messages.h"
#include "support/client_run.h"
#include "support/page_helpers.h"
#include "support/standin_service.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

namespace soak_run {

const QString workbench_title = tessivo::startup::msg::workbench_title;
const QString startup_address = QStringLiteral("tessivo://localhost/index.html");

ClientRun *live_client = nullptr;

}  // namespace soak_run

using namespace soak_run;

namespace {

enum class Kind { reload, login, reading, hide_show, load_failure };

// Every kind of step spread evenly over the run, so that their effects add up instead of each
// settling before the next begins.
std::vector<Kind> schedule(const SoakCounts &counts) {
  std::vector<std::pair<double, Kind>> placed;
  const auto spread = [&](int count, Kind kind) {
    for (int i = 0; i < count; ++i) placed.emplace_back((i + 0.5) / count, kind);
  };
  spread(counts.reloads, Kind::reload);
  spread(counts.logins, Kind::login);
  spread(counts.readings, Kind::reading);
  spread(counts.hide_show, Kind::hide_show);
  spread(counts.load_failures, Kind::load_failure);
  std::stable_sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<Kind> kinds;
  for (const auto &[at, kind] : placed) kinds.push_back(kind);
  return kinds;
}

}  // namespace

namespace soak_run {

bool Soak::write_plan(const QJsonObject &login, const QJsonObject &read) {
  // The worker writes its numbered lines in chunks with a pause after each, all day long.
  // A worker started again after a fault goes on where the last one's lines ended; the fault soak's
  // workers leave a mark in the helper log every few chunks, so that the lines written by one that
  // was killed are known.
  QJsonArray worker;
  int chunks = 0;
  for (int first = worker_from_; first <= counts_.worker_lines; first += counts_.worker_chunk) {
    const int count = std::min(counts_.worker_chunk, counts_.worker_lines - first + 1);
    worker.append(step("flood", QJsonObject{{"stream", "out"},
                                            {"line", R"({"event":"worker_status","message":"n{n}"})"},
                                            {"count", count},
                                            {"number_from", first}}));
    if (counts_.faults.on && ++chunks % 10 == 0) worker.append(step("mark", QString::number(first + count - 1)));
    worker.append(step("sleep_ms", qint64(counts_.worker_pause.count())));
  }
  QJsonObject plan{{"worker", worker}};
  if (!login.isEmpty()) plan.insert(QStringLiteral("login"), login.value(QStringLiteral("steps")));
  if (!read.isEmpty()) plan.insert(QStringLiteral("read"), read.value(QStringLiteral("steps")));
  // Written whole and renamed, so a helper starting now never reads half a plan.
  QSaveFile file(aux_.filePath(QStringLiteral("plan.json")));
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QJsonDocument(plan).toJson(QJsonDocument::Compact));
  return file.commit();
}

bool Soak::wait_shown(const QString &title, bool shown) {
  return wait_until([&] { return display_.shown(title) == shown; }, 15s);
}

// Connects to the workbench page that is not `previous_target` once it has had its ready report
// accepted: the client has run its whole load protocol for it.
bool Soak::open_workbench_page(const QString &previous_target) {
  if (!try_open_workbench(previous_target, 30s)) return fail(QStringLiteral("no new workbench page to connect to"));
  QString report;
  if (!wait_until(
          [&] {
            return (report = text_of(*workbench_, QStringLiteral("window.__soak && window.__soak.report"))) ==
                   QLatin1String("ready:ok");
          },
          30s))
    return fail(QStringLiteral("the workbench page's ready report was not accepted (%1)").arg(report));
  return wait_shown(workbench_title, true) || fail(QStringLiteral("the workbench window did not come up"));
}

bool Soak::start() {
  // Closing a window hides it to the notification area only when there is one.
  tray_host_.start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                    QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                    QStringLiteral("200"), QStringLiteral("--height"), QStringLiteral("32")});
  if (!tray_host_.waitForStarted(5000)) return fail(QStringLiteral("no tray host (trayer) to hide the windows to"));
  if (!display_.ok()) return fail(QStringLiteral("no X display"));
  QFile page(QStringLiteral(BENCH_SOAK_PAGE));
  if (!page.open(QIODevice::ReadOnly)) return fail(QStringLiteral("the soak page is missing"));
  standin_page_ = QString::fromUtf8(page.readAll());
  if (!service_.reset() ||
      !service_.configure({{"pages", QJsonObject{{"/app/", QJsonObject{{"html", standin_page_}}}}}}))
    return fail(QStringLiteral("the stand-in service did not take the soak page"));
  if (!write_plan({}, {})) return fail(QStringLiteral("could not write the helper's plan"));
  if (!client_.start()) return fail(QStringLiteral("the client did not start"));
  startup_ = client_.wait_for_page([](const QUrl &url) { return url.toString() == startup_address; }, 30s);
  if (!startup_) return fail(QStringLiteral("no startup page"));
  if (!open_workbench_page({})) return false;
  // What the engine keeps running for the startup page and one workbench: the steady set.
  steady_kinds_ = sample_tree(pid_t(client_.pid())).kinds;
  return true;
}

bool Soak::start_worker() {
  // The worker is started by the workbench page, as the service's page does.
  node_token_ = QStringLiteral("soak-node-token-0001");
  const QString started =
      invoke(*workbench_, QStringLiteral("start_local_worker"), QStringLiteral("{nodeToken: '%1'}").arg(node_token_));
  if (started != QLatin1String("ok:\"started\"")) return fail(QStringLiteral("the worker did not start: ") + started);
  return true;
}

void Soak::quiet_spell() {
  wait_until([] { return false; }, counts_.quiet_for);
  after_quiet_.push_back({ms_since(started_) / 60000.0, pss_mib(pid_t(client_.pid()))});
  last_quiet_ = Clock::now();
}

void Soak::sample() {
  const TreeSample tree = sample_tree(pid_t(client_.pid()));
  samples_.push_back({.seconds = ms_since(started_) / 1000.0, .progress = progress_, .tree = tree});
}

// The worker has written its last line and the page has it; the worker then ends on its own.
bool Soak::finish_worker() {
  const auto last = [&] {
    return workbench_->evaluate(QStringLiteral("window.__soak.tally().last"), 5s).value.toInt();
  };
  int seen = last();
  // Judged by progress, not by a total time: each wait must see more lines arrive.
  while (seen < counts_.worker_lines) {
    int now = seen;
    if (!wait_until([&] { return (now = last()) > seen; }, 60s))
      return fail(QStringLiteral("the worker's lines stopped at %1 of %2").arg(seen).arg(counts_.worker_lines));
    seen = now;
  }
  return true;
}

// Every helper the client started has ended (the worker included) and has been collected.
bool Soak::helpers_gone() {
  return wait_until(
      [&] {
        const TreeSample tree = sample_tree(pid_t(client_.pid()));
        for (auto it = tree.kinds.cbegin(); it != tree.kinds.cend(); ++it)
          if (it.value() > steady_kinds_.value(it.key())) return false;
        return tree.zombies.isEmpty();
      },
      30s);
}

SoakFigures Soak::run() {
  SoakFigures figures;
  started_ = Clock::now();
  if (start() && start_worker()) {
    sample();
    QObject::connect(&sampler_, &QTimer::timeout, [this] { sample(); });
    sampler_.start(int(counts_.sample_every.count()));
    quiet_spell();

    const std::vector<Kind> steps = schedule(counts_);
    const std::map<Kind, std::function<bool()>> actions{{Kind::reload, [this] { return reload(); }},
                                                        {Kind::login, [this] { return login(); }},
                                                        {Kind::reading, [this] { return reading(); }},
                                                        {Kind::hide_show, [this] { return hide_show(); }},
                                                        {Kind::load_failure, [this] { return load_failure(); }}};
    bool ok = true;
    if (counts_.faults.on) {
      ok = run_faults();
    } else {
      for (size_t i = 0; i < steps.size() && ok; ++i) {
        if (ms_since(last_quiet_) >= double(counts_.quiet_every.count())) quiet_spell();
        ok = actions.at(steps[i])();
        progress_ = double(i + 1) / double(steps.size());
        if ((i + 1) % std::max<size_t>(1, steps.size() / 20) == 0)
          std::fprintf(stderr, "soak: %zu/%zu steps, %.0f s\n", i + 1, steps.size(), ms_since(started_) / 1000.0);
      }
    }
    figures.reached_end = ok && (counts_.faults.on ? end_worker() : finish_worker());
    if (figures.reached_end && !helpers_gone()) {
      const TreeSample tree = sample_tree(pid_t(client_.pid()));
      QStringList extra;
      for (auto it = tree.kinds.cbegin(); it != tree.kinds.cend(); ++it)
        if (it.value() > steady_kinds_.value(it.key()))
          extra << QStringLiteral("%1 × %2 (steady: %3)")
                       .arg(it.value())
                       .arg(it.key())
                       .arg(steady_kinds_.value(it.key()));
      figures.leftovers = extra + tree.zombies;
    }
    figures.tally =
        workbench_ ? workbench_->evaluate(QStringLiteral("window.__soak.tally()")).value.toObject() : QJsonObject();
    // A few samples of the settled end.
    progress_ = 1;
    const int last_samples = 3;
    const size_t before = samples_.size();
    wait_until([&] { return samples_.size() >= before + last_samples || !client_.is_running(); }, 30s);
    if (client_.is_running()) quiet_spell();
    sampler_.stop();
    if (counts_.faults.on && figures.reached_end) restart_and_check(figures);
  }
  if (!client_.is_running() && failure_.isEmpty()) fail(QStringLiteral("the client ended during the soak"));
  if (!failure_.isEmpty()) {
    std::fprintf(stderr, "soak: client output:\n%s\n", qPrintable(client_.diagnostics().right(3000)));
  }
  figures.failure = failure_;
  figures.samples = samples_;
  figures.after_quiet = after_quiet_;
  figures.steady_kinds = steady_kinds_;
  figures.counts = counts_;
  figures.done = {{QStringLiteral("reloads"), reloads_},
                  {QStringLiteral("logins"), logins_},
                  {QStringLiteral("logins that succeeded"), login_successes_},
                  {QStringLiteral("logins that failed"), login_errors_},
                  {QStringLiteral("post readings"), readings_},
                  {QStringLiteral("hide and show"), hide_shows_},
                  {QStringLiteral("shown from the tray"), tray_shows_},
                  {QStringLiteral("shown by a second start"), second_start_shows_},
                  {QStringLiteral("load failures and retries"), failures_}};
  if (counts_.faults.on) {
    figures.done.append({QStringLiteral("profile removals"), removals_});
    figures.done.append({QStringLiteral("downloads"), downloads_});
    figures.done.append({QStringLiteral("storage marks written before a fault"), marks_written_});
  }
  figures.faults = faults_;
  figures.worker_restarts = worker_restarts_;
  if (counts_.faults.on) figures.lines_written = worker_from_ - 1;
  figures.seconds = ms_since(started_) / 1000.0;
  return figures;
}

}  // namespace soak_run

SoakCounts soak_counts(bool quick, bool faults, quint32 seed) {
  SoakCounts counts;
  if (faults) {
    counts.faults.on = true;
    counts.faults.seed = seed;
    if (quick) {
      counts.faults.one_round = true;
      counts.faults.steps_between = 1;
      counts.faults.outage_shortest = 5s;
      counts.faults.outage_longest = 8s;
      counts.faults.disk_full_for = 8s;
      // Past the 5 s after which a page that has not answered counts as held up.
      counts.faults.stopped_for = 7s;
      counts.quiet_every = 30s;
      counts.quiet_for = 2s;
      counts.sample_every = 1000ms;
      counts.judge_growth = false;
    }
    // The worker writes all the while, for longer than the run can take; it is ended at the end.
    counts.worker_chunk = quick ? 200 : 1000;
    counts.worker_pause = quick ? 200ms : 600ms;
    const auto lasts = quick ? 8min : counts.faults.run_for + 20min;
    counts.worker_lines = int(lasts / counts.worker_pause) * counts.worker_chunk;
    return counts;
  }
  if (!quick) return counts;
  counts.worker_lines = 10000;
  counts.worker_chunk = 100;
  counts.worker_pause = 60ms;
  counts.reloads = 5;
  counts.logins = 2;
  counts.readings = 2;
  counts.hide_show = 5;
  counts.load_failures = 1;
  counts.sample_every = 1000ms;
  counts.quiet_every = 8000ms;
  counts.quiet_for = 2000ms;
  counts.judge_growth = false;
  return counts;
}

void kill_soak_run() {
  if (live_client) live_client->kill();
}

int run_soak(const SoakCounts &counts, StandinService &service, Relay &relay, const QString &markdown,
             const QString &svg) {
  SoakFigures figures;
  {
    Soak soak(counts, service, relay);
    figures = soak.run();
  }
  service.reset();
  return report_soak(figures, markdown, svg);
}
