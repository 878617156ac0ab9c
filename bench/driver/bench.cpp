#include "bench.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTimer>
#include <cmath>
#include <cstdio>

#include "measure.h"
#include "relay.h"
#include "support/client_run.h"
#include "support/desktop_windows.h"
#include "support/standin_service.h"
#include "support/wait_until.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

namespace {

const QString workbench_title = QStringLiteral("Tessivo - 智能获客工作台");
const QString floor_workbench_title = QStringLiteral("floor-workbench");
const QString startup_address = QStringLiteral("tessivo://localhost/index.html");

QSet<ClientRun *> &live_runs() {
  static QSet<ClientRun *> runs;
  return runs;
}

// One client or floor process in a home of its own; gone with everything it started when this
// goes out of scope.
class Run {
 public:
  Run(bool client, const QStringList &floor_arguments)
      : run_(client ? QStringLiteral(BENCH_CLIENT) : QStringLiteral(BENCH_FLOOR),
             client ? QStringList() : floor_arguments) {
    live_runs().insert(&run_);
    // The runner turns the sandbox off for root; a user who can have it keeps it, on both sides.
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
      run_.unset_env(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    // The engine trusts the stand-in's certificate as a user's machine trusts the real service's,
    // so neither side takes the certificate-error detour that only the stand-in's CA causes.
    const QString trust_store = qEnvironmentVariable("BENCH_NSS_DB");
    if (!trust_store.isEmpty()) {
      QDir().mkpath(run_.data_dir() + QStringLiteral("/.pki/nssdb"));
      for (const QString &name : QDir(trust_store).entryList(QDir::Files))
        QFile::copy(trust_store + u'/' + name, run_.data_dir() + QStringLiteral("/.pki/nssdb/") + name);
    }
  }
  ~Run() {
    run_.kill();
    live_runs().remove(&run_);
  }
  ClientRun *operator->() { return &run_; }
  ClientRun &operator*() { return run_; }

 private:
  ClientRun run_;
};

void complain(bool client, const QString &what, ClientRun &run) {
  std::fprintf(stderr, "  %s: %s\n    %s\n", client ? "client" : "floor", qPrintable(what),
               qPrintable(run.diagnostics().right(1500).replace(QLatin1Char('\n'), QStringLiteral("\n    "))));
}

// Runs the event loop until the process has exited; the moment it was seen, or none on timeout.
std::optional<Clock::time_point> wait_for_exit(ClientRun &run, std::chrono::milliseconds timeout) {
  QTimer tick;  // wakes the loop to look at the deadline
  tick.start(50);
  const QDeadlineTimer deadline(timeout);
  while (run.is_running()) {
    if (deadline.hasExpired()) return std::nullopt;
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  }
  return Clock::now();
}

void pause(std::chrono::milliseconds time) {
  wait_until([] { return false; }, time);
}

// Client first in even rounds, floor first in odd ones, so neither always runs on a machine
// the other has just warmed or left busy.
template <class Side>
void alternate(int rounds, const char *name, Side side) {
  for (int round = 0; round < rounds; ++round) {
    std::fprintf(stderr, "%s: round %d/%d\n", name, round + 1, rounds);
    const bool client_first = round % 2 == 0;
    side(client_first);
    side(!client_first);
  }
}

void add(Row &row, bool client, double value) {
  (client ? row.client : row.floor).push_back(value);
}

}  // namespace

void kill_live_runs() {
  for (ClientRun *run : live_runs()) run->kill();
}

Bench::Bench(Settings settings, StandinService &service, MapWatcher &watcher, Relay &relay)
    : settings_(settings), service_(service), watcher_(watcher), relay_(relay) {}

// Where the benchmarked programs reach the service: through the relay.
QString Bench::origin() const {
  return QStringLiteral("https://localhost:%1").arg(BENCH_PORT);
}

void Bench::warm_up() {
  Settings once = settings_;
  once.rounds = 1;
  once.timeline = false;
  Bench(once, service_, watcher_, relay_).cold_start();
  Bench(once, service_, watcher_, relay_).workbench_start();
}

std::vector<Row> Bench::cold_start() {
  Row row{.name = QStringLiteral("cold start: process start → result file → exit 0"),
          .unit = QStringLiteral("ms"),
          .goal = 1.10};
  alternate(settings_.rounds, "cold start", [&](bool client) {
    Run run(client, {QStringLiteral("startup")});
    const QString result = run->data_dir() + QStringLiteral("/result.json");
    run->set_env(QStringLiteral("XHS_DESKTOP_SMOKE_RESULT_FILE"), result);
    if (client) run->set_env(QStringLiteral("XHS_DESKTOP_SMOKE_SCENARIO"), QStringLiteral("bootstrap"));
    const auto started = Clock::now();
    const bool launched = run->start();
    if (settings_.timeline)
      std::fprintf(stderr, "  launching took %.1f ms (inside the measured time)\n", ms_since(started));
    const auto ended = launched ? wait_for_exit(*run, 30s) : std::nullopt;
    const auto code = run->wait_for_exit(0ms);
    if (!ended || code != 0 || !QFile::exists(result)) {
      complain(client, QStringLiteral("no result file and exit 0"), *run);
      return add(row, client, NAN);
    }
    add(row, client, ms_since(started, *ended));
  });
  return {row};
}

Bench::StartSample Bench::start_workbench(bool client) {
  const QStringList floor_args{QStringLiteral("workbench"), origin() + QStringLiteral("/app/"), QStringLiteral("--ca"),
                               QStringLiteral(BENCH_CA_DIR "/ca.pem")};
  Run run(client, floor_args);
  watcher_.drain();
  service_.reset();
  serve_workbench_page();
  relay_.take_connections();
  const double started_epoch = double(QDateTime::currentMSecsSinceEpoch()) / 1000.0;
  const auto started = Clock::now();
  std::optional<Clock::time_point> shown;
  if (run->start())
    shown = watcher_.wait_for(client ? workbench_title : floor_workbench_title, 30s, [&] { return run->is_running(); });
  const double cpu = shown ? tree_cpu_ms(pid_t(run->pid())) : NAN;
  const QStringList cpu_by_process =
      shown && settings_.timeline ? tree_cpu_breakdown(pid_t(run->pid())) : QStringList();
  if (!shown) {
    complain(client, QStringLiteral("no workbench window shown"), *run);
    return {};
  }
  StartSample sample{.shown_ms = ms_since(started, *shown), .cpu_ms = cpu};
  const QJsonArray requests = service_.requests();
  for (const QJsonValue &request : requests)
    if (request["path"].toString() == QLatin1String("/app/")) {
      sample.leg_ms = sample.shown_ms - (request["time"].toDouble() - started_epoch) * 1000.0;
      break;
    }
  if (!settings_.timeline) return sample;
  std::fprintf(stderr, "  %s timeline at RTT %lld ms (ms after process start):\n", client ? "client" : "floor",
               qint64(relay_.rtt().count()));
  for (const double opened : relay_.take_connections())
    std::fprintf(stderr, "    %6.0f  connection opened\n", (opened - started_epoch) * 1000.0);
  for (const QJsonValue &request : requests)
    std::fprintf(stderr, "    %6.0f  %s %s\n", (request["time"].toDouble() - started_epoch) * 1000.0,
                 qPrintable(request["method"].toString()), qPrintable(request["path"].toString()));
  std::fprintf(stderr, "    %6.0f  window shown (%.0f ms of CPU)\n", sample.shown_ms, cpu);
  for (const QString &line : cpu_by_process) std::fprintf(stderr, "      CPU %s\n", qPrintable(line));
  // Each page's own navigation timing, on the same wall clock.
  const QString timing = QStringLiteral(
      "(() => { const t = performance.timing; return [performance.timeOrigin, t.responseStart, "
      "t.domContentLoadedEventStart, t.loadEventEnd]; })()");
  for (const QJsonValue &target : run->targets()) {
    const QString url = target["url"].toString();
    auto page = DevToolsPage::open(QUrl(target["webSocketDebuggerUrl"].toString()), 5s);
    if (!page) continue;
    const QJsonArray t = page->evaluate(timing).value.toArray();
    const double base = started_epoch * 1000.0;
    std::fprintf(stderr, "    %s: navigation %.0f, response %.0f, DOMContentLoaded %.0f, load end %.0f\n",
                 qPrintable(url), t[0].toDouble() - base, t[1].toDouble() - base, t[2].toDouble() - base,
                 t[3].toDouble() - base);
  }
  return sample;
}

std::vector<Row> Bench::workbench_start() {
  Row row{.name = QStringLiteral("start → usable workbench: process start → workbench window shown"),
          .unit = QStringLiteral("ms"),
          .goal = 1.15};
  // What the machine's other load cannot move much: the CPU the whole tree used until then.
  Row cpu_row{.name = QStringLiteral("start → usable workbench: CPU time of the process tree until shown"),
              .unit = QStringLiteral("ms")};
  // The last part of the road, the same on both sides: from the workbench page's request to the
  // window on screen, which for the client includes its load protocol (the page's ready report).
  Row leg_row{.name = QStringLiteral("start → usable workbench: request for `/app/` at the service → window shown"),
              .unit = QStringLiteral("ms")};
  alternate(settings_.rounds, "start → usable workbench", [&](bool client) {
    const StartSample sample = start_workbench(client);
    add(row, client, sample.shown_ms);
    add(cpu_row, client, sample.cpu_ms);
    add(leg_row, client, sample.leg_ms);
  });
  return {row, cpu_row, leg_row};
}

void Bench::serve_workbench_page() {
  if (!workbench_html_.isEmpty())
    service_.configure({{"pages", QJsonObject{{"/app/", QJsonObject{{"html", workbench_html_}}}}}});
}

namespace {

QString boot_page() {
  QFile file(QStringLiteral(BENCH_BOOT_PAGE));
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

std::vector<Row> Bench::boot_page_start() {
  // The client shows the window at the page's ready report, after its module script, two chained
  // timers (100 and 50 ms) and a frame; the floor at the load event, before all of them.
  Row row{.name = QStringLiteral(
              "start → usable workbench, a page that boots as web applications do: process start → window shown"),
          .unit = QStringLiteral("ms"),
          .goal = 1.40};
  workbench_html_ = boot_page();
  alternate(settings_.rounds, "boot-like page",
            [&](bool client) { add(row, client, start_workbench(client).shown_ms); });
  workbench_html_.clear();
  return {row};
}

std::vector<Row> Bench::hidden_in_tray() {
  const double minutes = double(settings_.hidden_for.count()) / 60000.0;
  Row interval_row{
      .name = QStringLiteral("hidden in the tray for %1 min: longest gap of a 1 s timer in the last minute")
                  .arg(minutes, 0, 'f', 1),
      .unit = QStringLiteral("ms"),
      .note = QStringLiteral("the floor is the bare engine's own throttling of a hidden page")};
  Row cpu_row{.name = QStringLiteral("hidden in the tray: CPU time of the process tree over the last minute"),
              .unit = QStringLiteral("ms"),
              .goal = 1.10};
  const std::chrono::milliseconds last = std::min<std::chrono::milliseconds>(60s, settings_.hidden_for);
  // Closing a window hides it to the notification area only when there is one.
  QProcess tray_host;
  tray_host.start(QStringLiteral("trayer"),
                  {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--height"), QStringLiteral("32")});
  tray_host.waitForStarted(5000);
  workbench_html_ = boot_page();
  alternate(1, "hidden in the tray", [&](bool client) {
    const QStringList floor_args{QStringLiteral("workbench"), origin() + QStringLiteral("/app/"),
                                 QStringLiteral("--ca"), QStringLiteral(BENCH_CA_DIR "/ca.pem"),
                                 QStringLiteral("--hide")};
    Run run(client, floor_args);
    watcher_.drain();
    service_.reset();
    serve_workbench_page();
    std::unique_ptr<DevToolsPage> page;
    if (run->start()) {
      const QString app = origin() + QStringLiteral("/app/");
      page = run->wait_for_page([app](const QUrl &url) { return url.toString().startsWith(app); }, 30s);
    }
    const bool shown = page && watcher_.wait_for(client ? workbench_title : floor_workbench_title, 30s,
                                                 [&] { return run->is_running(); });
    if (shown && client) {
      // As the user does it: the window's close button, with a notification area to hide to.
      const unsigned long window = visible_window(workbench_title);
      if (window == 0 || !ask_window_to_close(window)) page.reset();
    }
    if (!shown || !page) {
      complain(client, QStringLiteral("the page was not hidden"), *run);
      add(interval_row, client, NAN);
      add(cpu_row, client, NAN);
      return;
    }
    pause(settings_.hidden_for - last);
    const double cpu_before = tree_cpu_ms(pid_t(run->pid()));
    pause(last);
    const double cpu = tree_cpu_ms(pid_t(run->pid())) - cpu_before;
    const QString visibility = page->evaluate(QStringLiteral("document.visibilityState")).value.toString();
    const QJsonArray ticks = page->evaluate(QStringLiteral("window.__boot.ticks")).value.toArray();
    double longest = NAN;
    for (qsizetype i = 1; i < ticks.size(); ++i)
      if (ticks[i].toDouble() >= ticks.last().toDouble() - double(last.count()))
        longest = std::isnan(longest) ? ticks[i].toDouble() - ticks[i - 1].toDouble()
                                      : std::max(longest, ticks[i].toDouble() - ticks[i - 1].toDouble());
    if (visibility != QLatin1String("hidden"))
      complain(client, QStringLiteral("the page is not hidden: ") + visibility, *run);
    add(interval_row, client, longest);
    add(cpu_row, client, cpu);
  });
  workbench_html_.clear();
  tray_host.kill();
  tray_host.waitForFinished();
  return {interval_row, cpu_row};
}

std::vector<Row> Bench::start_road() {
  const std::vector<std::chrono::milliseconds> rtts{0ms, 50ms, 150ms};
  std::vector<Row> times;
  for (const auto rtt : rtts)
    times.push_back({.name = QStringLiteral("start → usable workbench at RTT %1 ms").arg(rtt.count()),
                     .unit = QStringLiteral("ms")});
  // What a round trip of the link costs the start: (time at RTT r − time at RTT 0) / r, from the
  // same round, so each sample compares two starts taken one after the other.
  std::vector<Row> trips;
  for (std::size_t i = 1; i < rtts.size(); ++i)
    trips.push_back({.name = QStringLiteral("round trips on the start road at RTT %1 ms").arg(rtts[i].count()),
                     .unit = QStringLiteral("round trips"),
                     .limit = 5});
  alternate(settings_.rounds, "start road", [&](bool client) {
    std::vector<double> shown;
    for (const auto rtt : rtts) {
      if (!relay_.set_rtt(rtt)) {
        std::fprintf(stderr, "  the relay did not take RTT %lld ms\n", qint64(rtt.count()));
        shown.push_back(NAN);
        continue;
      }
      shown.push_back(start_workbench(client).shown_ms);
    }
    relay_.set_rtt(0ms);
    for (std::size_t i = 0; i < rtts.size(); ++i) add(times[i], client, shown[i]);
    for (std::size_t i = 1; i < rtts.size(); ++i)
      add(trips[i - 1], client, (shown[i] - shown[0]) / double(rtts[i].count()));
  });
  times.insert(times.end(), trips.begin(), trips.end());
  return times;
}

namespace {

QStringList floor_bridge_args(const QString &origin) {
  return {QStringLiteral("workbench"), origin + QStringLiteral("/app/"), QStringLiteral("--ca"),
          QStringLiteral(BENCH_CA_DIR "/ca.pem"), QStringLiteral("--bridge")};
}

// The workbench page once the demo page's ready report has been accepted.
std::unique_ptr<DevToolsPage> open_workbench(ClientRun &run, const QString &origin) {
  const QString app = origin + QStringLiteral("/app/");
  auto page = run.wait_for_page([app](const QUrl &url) { return url.toString().startsWith(app); }, 30s);
  if (!page) return nullptr;
  const bool ready = wait_until(
      [&] {
        return page->evaluate(QStringLiteral("window.__demo && window.__demo.reportResult")).value.toString() ==
               QLatin1String("ok");
      },
      20s);
  return ready ? std::move(page) : nullptr;
}

}  // namespace

std::vector<Row> Bench::bridge_round_trip() {
  Row median_row{.name = QStringLiteral("bridge round trip: `desktop_runtime_info`, median per call"),
                 .unit = QStringLiteral("µs"),
                 .goal = 1.20};
  Row p99_row{.name = QStringLiteral("bridge round trip: p99 per call"), .unit = QStringLiteral("µs"), .goal = 1.20};
  // Sequential calls, each timed in the page; a tenth as many first, for the page's JIT.
  const QString script = QStringLiteral(R"((async () => {
      const call = () => window.__XHS_INVOKE__('desktop_runtime_info');
      for (let i = 0; i < %1; i++) await call();
      const times = new Array(%2);
      for (let i = 0; i < times.length; i++) {
        const started = performance.now();
        await call();
        times[i] = performance.now() - started;
      }
      return {isolated: self.crossOriginIsolated === true, times: times};
    })())")
                             .arg(std::max(10, settings_.rtt_calls / 10))
                             .arg(settings_.rtt_calls);
  alternate(settings_.rounds, "bridge round trip", [&](bool client) {
    Run run(client, floor_bridge_args(origin()));
    std::vector<double> times;
    if (run->start()) {
      if (auto page = open_workbench(*run, origin())) {
        const QJsonObject result = page->evaluate(script, 120s).value.toObject();
        if (!result["isolated"].toBool())
          std::fprintf(stderr, "  %s: the page is not cross-origin isolated, its clock has 100 µs steps\n",
                       client ? "client" : "floor");
        for (const QJsonValue &value : result["times"].toArray()) times.push_back(value.toDouble() * 1000.0);
      }
    }
    if (times.size() != size_t(settings_.rtt_calls)) {
      complain(client, QStringLiteral("the calls did not all come back"), *run);
      add(median_row, client, NAN);
      return add(p99_row, client, NAN);
    }
    add(median_row, client, quantile(times, 0.5));
    add(p99_row, client, quantile(times, 0.99));
  });
  return {median_row, p99_row};
}

std::vector<Row> Bench::page_callbacks() {
  const int lines = settings_.flood_lines;
  const int early = lines / 10;
  Row rate_row{.name = QStringLiteral("page callbacks: worker status lines → `onNativeWorkerStatus`"),
               .unit = QStringLiteral("lines/s"),
               .higher_is_better = true,
               .goal = 1.20};
  Row cpu_row{.name = QStringLiteral("page callbacks: CPU time of the process tree per 1000 lines"),
              .unit = QStringLiteral("ms")};
  Row peak_row{.name = QStringLiteral("page callbacks: peak PSS of the process tree"), .unit = QStringLiteral("MiB")};
  // The page keeps every callback it gets (__demoEvents), so the tree grows with the flood on
  // both sides; the main process is where a client that buffered the flood would grow, by tens of
  // MiB (the floor's queue of all its scripts costs it ~60 MiB) and for as long as the flood lasts.
  Row growth_row{
      .name = QStringLiteral("page callbacks: main process PSS growth after the first %1 lines").arg(early),
      .unit = QStringLiteral("MiB"),
      .limit = 32,
      .note = QStringLiteral("the floor queues all its scripts at once, so it grows before the first tenth")};
  const QJsonObject status{{"event", "worker_status"}, {"message", "s"}};
  const QJsonObject flood{{"stream", "out"},
                          {"line", QString::fromUtf8(QJsonDocument(status).toJson(QJsonDocument::Compact))},
                          {"count", lines}};
  const QJsonObject plan{{"worker", QJsonArray{QJsonObject{{"flood", flood}}}}};
  // Counts the flood's callbacks and notes when the first and the last arrived, then starts it.
  const QString start_script = QStringLiteral(R"((() => {
      const bench = window.__bench = {count: 0, first: 0, last: 0};
      const original = window.onNativeWorkerStatus;
      window.onNativeWorkerStatus = function (running, message) {
        if (message === 's') {
          const now = performance.now();
          if (bench.count++ === 0) bench.first = now;
          bench.last = now;
        }
        return original.apply(this, arguments);
      };
      return window.__XHS_INVOKE__('start_local_worker', {nodeToken: 'x'.repeat(20)});
    })())");

  alternate(settings_.rounds, "page callbacks", [&](bool client) {
    Run run(client, floor_bridge_args(origin()));
    const QString plan_file = run->data_dir() + QStringLiteral("/helper-plan.json");
    QFile file(plan_file);
    if (file.open(QIODevice::WriteOnly)) file.write(QJsonDocument(plan).toJson(QJsonDocument::Compact));
    file.close();
    run->set_env(QStringLiteral("XHS_STANDIN_HELPER_PLAN"), plan_file);
    run->set_env(QStringLiteral("TESSIVO_BENCH_FLOOD"), QString::number(lines));

    std::unique_ptr<DevToolsPage> page;
    if (run->start()) page = open_workbench(*run, origin());
    const double cpu_before = page ? tree_cpu_ms(pid_t(run->pid())) : NAN;
    const EvalResult started = page ? page->evaluate(start_script) : EvalResult{};
    if (!started.ok) {
      complain(client, QStringLiteral("the flood did not start: %1").arg(started.error), *run);
      for (Row *row : {&rate_row, &cpu_row, &peak_row, &growth_row}) add(*row, client, NAN);
      return;
    }
    double peak = 0, at_early = NAN, after_early = 0;
    const auto pid = pid_t(run->pid());
    int count = 0;
    const QDeadlineTimer deadline(180s);
    while (count < lines && !deadline.hasExpired() && run->is_running()) {
      pause(200ms);
      count = page->evaluate(QStringLiteral("window.__bench.count")).value.toInt();
      const double tree_pss = tree_pss_mib(pid);
      peak = std::max(peak, tree_pss);
      const double main_pss = pss_mib(pid);
      if (settings_.timeline)
        std::fprintf(stderr, "  %s: %6d callbacks, main process %6.1f MiB, tree %6.1f MiB\n",
                     client ? "client" : "floor", count, main_pss, tree_pss);
      if (count >= early) {
        if (std::isnan(at_early)) at_early = main_pss;
        after_early = std::max(after_early, main_pss);
      }
    }
    const double cpu = tree_cpu_ms(pid_t(run->pid())) - cpu_before;
    const QJsonArray span =
        page->evaluate(QStringLiteral("[window.__bench.first, window.__bench.last]")).value.toArray();
    const double seconds = (span.at(1).toDouble() - span.at(0).toDouble()) / 1000.0;
    if (count < lines || seconds <= 0) {
      complain(client, QStringLiteral("%1 of %2 callbacks arrived").arg(count).arg(lines), *run);
      for (Row *row : {&rate_row, &cpu_row, &peak_row, &growth_row}) add(*row, client, NAN);
      return;
    }
    add(rate_row, client, (lines - 1) / seconds);
    add(cpu_row, client, cpu * 1000.0 / lines);
    add(peak_row, client, peak);
    add(growth_row, client, after_early - at_early);
  });
  return {rate_row, cpu_row, peak_row, growth_row};
}

std::vector<Row> Bench::readiness_check() {
  Row steady_row{.name = QStringLiteral("readiness check: `check_service_ready`, per call in a loop"),
                 .unit = QStringLiteral("ms"),
                 .goal = 1.20};
  Row first_row{.name = QStringLiteral("readiness check: the first call in a process"),
                .unit = QStringLiteral("ms"),
                .note = QStringLiteral("floor: the same curl figure")};
  const QString address = origin() + QStringLiteral("/desktop/ready.json");
  const int checks = settings_.readiness_checks;

  alternate(settings_.rounds, "readiness check", [&](bool client) {
    std::vector<double> times;
    if (client) {
      QProcess probe;
      probe.start(QStringLiteral(BENCH_PROBE), {address, QString::number(checks + 1)});
      if (probe.waitForFinished(120000) && probe.exitCode() == 0)
        for (const QByteArray &line : probe.readAllStandardOutput().split('\n'))
          if (!line.isEmpty()) times.push_back(line.toDouble() / 1000.0);
      if (times.size() != size_t(checks + 1)) {
        std::fprintf(stderr, "  client: readiness probe failed: %s\n", probe.readAllStandardError().constData());
        add(first_row, true, NAN);
        return add(steady_row, true, NAN);
      }
      add(first_row, true, times.front());
      add(steady_row, true, median(std::vector<double>(times.begin() + 1, times.end())));
      return;
    }
    // The same GET with the same trust: the platform's store, looked up by hash as Qt does, plus
    // the stand-in's authority. curl's own timer, so its process start is not counted.
    for (int i = 0; i < checks; ++i) {
      QProcess curl;
      curl.start(QStringLiteral("curl"),
                 {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("--noproxy"),
                  QStringLiteral("*"), QStringLiteral("--cacert"), QStringLiteral(BENCH_CA_DIR "/ca.pem"),
                  QStringLiteral("--capath"), QStringLiteral("/etc/ssl/certs"), QStringLiteral("-w"),
                  QStringLiteral("%{http_code} %{time_total}"), address});
      if (!curl.waitForFinished(30000) || curl.exitCode() != 0) break;
      const QList<QByteArray> out = curl.readAllStandardOutput().split(' ');
      if (out.value(0) != "200") break;
      times.push_back(out.value(1).toDouble() * 1000.0);
    }
    const double value = times.size() == size_t(checks) ? median(times) : NAN;
    if (std::isnan(value)) std::fprintf(stderr, "  floor: curl failed\n");
    add(first_row, false, value);
    add(steady_row, false, value);
  });
  return {steady_row, first_row};
}

std::vector<Row> Bench::idle_memory() {
  Row row{.name = QStringLiteral("memory: PSS of the process tree, idle on the startup page"),
          .unit = QStringLiteral("MiB"),
          .goal = 1.10,
          .note = QStringLiteral("client: the service answers 503, the page shows its error")};
  // The client stays on its startup page when the service is not ready; the floor's page shows
  // its own error, with no bridge to call.
  service_.configure({{"ready", QJsonObject{{"status", 503}}}});
  alternate(settings_.rounds, "idle memory", [&](bool client) {
    Run run(client, {QStringLiteral("startup"), QStringLiteral("--stay")});
    std::unique_ptr<DevToolsPage> page;
    if (run->start()) page = run->wait_for_page([](const QUrl &url) { return url.toString() == startup_address; }, 30s);
    const bool settled =
        page &&
        wait_until(
            [&] {
              return page->evaluate(QStringLiteral("!document.getElementById('error').classList.contains('hidden')"))
                  .value.toBool();
            },
            15s);
    page.reset();
    if (!settled) {
      complain(client, QStringLiteral("the startup page did not show its error"), *run);
      return add(row, client, NAN);
    }
    pause(settings_.idle_settle);
    std::vector<double> samples;
    for (int i = 0; i < 5; ++i) {
      samples.push_back(tree_pss_mib(pid_t(run->pid())));
      pause(200ms);
    }
    add(row, client, run->is_running() ? median(samples) : NAN);
  });
  service_.reset();
  return {row};
}
