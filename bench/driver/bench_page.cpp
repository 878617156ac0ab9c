/*
 * Measures the bridge between the workbench page and the native side in both directions: calls
 * from the page with their answers, and a flood of worker status lines arriving as callbacks. Both
 * benchmarks wait in open_workbench until the page's ready report is accepted, then run a script
 * that takes its times from the page's own clock. The driver fetches the results by evaluating
 * expressions in the page, and during the flood also reads CPU and memory of the processes from
 * outside. A run that falls short of the expected count gives NaN in each of its rows.
 */
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <cstdio>

#include "bench.h"
#include "bench_runs.h"
#include "measure.h"
#include "support/client_run.h"
#include "support/wait_until.h"

using namespace std::chrono_literals;
using namespace tessivo::test;
using namespace bench_runs;

namespace {

// These reach the floor alone; Run starts the client without arguments.
QStringList floor_bridge_args(const QString &origin) {
  return {QStringLiteral("workbench"), origin + QStringLiteral("/app/"), QStringLiteral("--ca"),
          QStringLiteral(BENCH_CA_DIR "/ca.pem"), QStringLiteral("--bridge")};
}

// The workbench page once the demo page's ready report has been accepted.
std::unique_ptr<DevToolsPage> open_workbench(ClientRun &run, const QString &origin) {
  const QString app = origin + QStringLiteral("/app/");
  auto page = run.wait_for_page([app](const QUrl &url) { return url.toString().startsWith(app); }, 30s);
  if (!page) return nullptr;
  // While the page is still loading, `window.__demo` may be missing; the expression then gives no
  // string, which differs from `ok`, and the polling goes on.
  const bool ready = wait_until(
      [&] {
        return page->evaluate(QStringLiteral("window.__demo && window.__demo.reportResult")).value.toString() ==
               QLatin1String("ok");
      },
      20s);
  // Null stands for both failures, no page in 30 s and no accepted report in 20 s more, so callers
  // have one case to test.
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
        // The whole series is a single promise, so the 120 s have to cover the warm-up and all the
        // measured calls together.
        const QJsonObject result = page->evaluate(script, 120s).value.toObject();
        // This just warns: the samples are still used, in coarser steps.
        if (!result["isolated"].toBool())
          std::fprintf(stderr, "  %s: the page is not cross-origin isolated, its clock has 100 µs steps\n",
                       client ? "client" : "floor");
        for (const QJsonValue &value : result["times"].toArray()) times.push_back(value.toDouble() * 1000.0);
      }
    }
    // A failed start, a page that never got ready and a script that ran out of time all leave
    // times empty and are caught by this one count.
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
  // The first tenth, 10000 of 100000 lines, is the stretch after which memory growth of the main
  // process is counted.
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
  // This object travels as text: it is serialized into the flood's `line`, which is JSON inside
  // JSON. Its message `s` is the mark by which the page script tells flood lines from other status
  // calls, so the two must change together.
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
    // Both variables and the plan file have to be ready before the start, since a process gets its
    // environment at launch.
    run->set_env(QStringLiteral("XHS_STANDIN_HELPER_PLAN"), plan_file);
    run->set_env(QStringLiteral("TESSIVO_BENCH_FLOOD"), QString::number(lines));

    std::unique_ptr<DevToolsPage> page;
    if (run->start()) page = open_workbench(*run, origin());
    // Taken once the page is ready, so the CPU spent on starting up is left out of the flood's
    // figure.
    const double cpu_before = page ? tree_cpu_ms(pid_t(run->pid())) : NAN;
    const EvalResult started = page ? page->evaluate(start_script) : EvalResult{};
    if (!started.ok) {
      complain(client, QStringLiteral("the flood did not start: %1").arg(started.error), *run);
      for (Row *row : {&rate_row, &cpu_row, &peak_row, &growth_row}) add(*row, client, NAN);
      return;
    }
    // NaN in at_early means that the first tenth has not been reached yet.
    double peak = 0, at_early = NAN, after_early = 0;
    const auto pid = pid_t(run->pid());
    int count = 0;
    const QDeadlineTimer deadline(180s);
    // Ends when all lines have arrived, after 180 s or when the process is gone; the count test
    // below tells success from the other two.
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
        // The base is the first reading at or past the tenth, not one exactly at it. With readings
        // of 210, 220 and 228 MiB at 6000, 14000 and 40000 callbacks, the base is 220 and the
        // growth 8 MiB. The base reading also enters the maximum, so the growth cannot be
        // negative.
        if (std::isnan(at_early)) at_early = main_pss;
        after_early = std::max(after_early, main_pss);
      }
    }
    // Read before the page is asked for its time span, so that query is not charged to the flood.
    const double cpu = tree_cpu_ms(pid_t(run->pid())) - cpu_before;
    const QJsonArray span =
        page->evaluate(QStringLiteral("[window.__bench.first, window.__bench.last]")).value.toArray();
    const double seconds = (span.at(1).toDouble() - span.at(0).toDouble()) / 1000.0;
    // The second test also keeps the rate from dividing by zero when the first and last callbacks
    // carry the same time.
    if (count < lines || seconds <= 0) {
      complain(client, QStringLiteral("%1 of %2 callbacks arrived").arg(count).arg(lines), *run);
      for (Row *row : {&rate_row, &cpu_row, &peak_row, &growth_row}) add(*row, client, NAN);
      return;
    }
    // The span runs from the first callback to the last and so holds one interval fewer than there
    // are lines: 5 callbacks over 2 s are 4 intervals, 2 lines/s.
    add(rate_row, client, (lines - 1) / seconds);
    // Scaled to 1000 lines: 4000 ms of CPU for 100000 lines give 40 ms.
    add(cpu_row, client, cpu * 1000.0 / lines);
    add(peak_row, client, peak);
    add(growth_row, client, after_early - at_early);
  });
  return {rate_row, cpu_row, peak_row, growth_row};
}
