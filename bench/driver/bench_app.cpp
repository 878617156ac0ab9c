// A start with a workbench written as web teams write them, and a second start beside a running
// client.
#include <QJsonObject>
#include <cmath>

#include "bench.h"
#include "bench_runs.h"
#include "measure.h"
#include "startup/messages.h"
#include "support/client_run.h"
#include "support/standin_service.h"

using namespace std::chrono_literals;
using namespace tessivo::test;
using namespace bench_runs;

std::vector<Row> Bench::real_app_start() {
  // Both sides put the window on screen at the app's ready report, which it sends once its leads
  // are painted; until then its page runs as a shown one while the window is off screen.
  Row shown_row{
      .name = QStringLiteral("start → a real web application on screen: process start → window shown"),
      .unit = QStringLiteral("ms"),
      .goal = 1.20,
      .note = QStringLiteral("both sides shown at the app's ready report, after its first paint of its data")};
  Row navigation_row{.name = QStringLiteral("the same start: process start → the workbench's navigation begins"),
                     .unit = QStringLiteral("ms"),
                     .margin = 150,
                     .note = QStringLiteral("the page's own navigation start (performance.timeOrigin)")};
  Row paint_row{.name = QStringLiteral("the same start: process start → the app's first contentful paint"),
                .unit = QStringLiteral("ms"),
                .note = QStringLiteral("the page's paint timing: its shell, before its data")};
  Row ready_row{.name = QStringLiteral("the same start: process start → the app's ready mark"),
                .unit = QStringLiteral("ms"),
                .note = QStringLiteral("the page's own mark, after its leads were painted, before its report")};
  Row leg_row{.name = QStringLiteral("the same start: request for `/app/` at the service → window shown"),
              .unit = QStringLiteral("ms")};
  Row cpu_row{.name = QStringLiteral("the same start: CPU time of the process tree until shown"),
              .unit = QStringLiteral("ms")};
  const std::vector<Row *> rows{&shown_row, &navigation_row, &paint_row, &ready_row, &leg_row, &cpu_row};
  const auto all = [&] {
    std::vector<Row> out;
    for (const Row *row : rows) out.push_back(*row);
    return out;
  };
  workbench_html_ = app_page();
  if (workbench_html_.isEmpty()) return all();
  // Served as most web applications are, not cross-origin isolated (which the bridge benchmark
  // needs for its clock, and which would give the page a process of its own).
  workbench_headers_ = QJsonObject{{"Cross-Origin-Opener-Policy", "unsafe-none"}};
  alternate(settings_.rounds, "real web application", [&](bool client) {
    const StartSample sample = start_workbench(client, FloorShows::AtReport, true);
    add(shown_row, client, sample.shown_ms);
    add(navigation_row, client, sample.navigation_ms);
    add(paint_row, client, sample.paint_ms);
    add(ready_row, client, sample.ready_mark_ms);
    add(leg_row, client, sample.leg_ms);
    add(cpu_row, client, sample.cpu_ms);
  });
  workbench_html_.clear();
  workbench_headers_ = {};
  return all();
}

std::vector<Row> Bench::second_start() {
  Row row{
      .name = QStringLiteral("a second start hands over to the running copy: process start → exit 0"),
      .unit = QStringLiteral("ms"),
      .goal = 1.50,
      .note = QStringLiteral("floor: the client's own `--version`, the same program ending before it builds anything")};
  // The running copy: every second start shares its home, so finds it and hands over.
  ClientRun first(QStringLiteral(BENCH_CLIENT));
  live_runs().insert(&first);
  watcher_.drain();
  service_.reset();
  const bool up =
      first.start() && watcher_.wait_for(tessivo::startup::msg::startup_title, 30s, [&] { return first.is_running(); });
  if (!up) {
    complain(true, QStringLiteral("the running copy did not come up"), first);
    live_runs().remove(&first);
    return {row};
  }
  alternate(settings_.rounds, "second start", [&](bool client) {
    ClientRun run(QStringLiteral(BENCH_CLIENT), client ? QStringList() : QStringList{QStringLiteral("--version")},
                  first.data_dir());
    live_runs().insert(&run);
    const auto started = Clock::now();
    const auto ended = run.start() ? wait_for_exit(run, 30s) : std::nullopt;
    const auto code = run.wait_for_exit(0ms);
    live_runs().remove(&run);
    if (!ended || code != 0 || !first.is_running()) {
      complain(client, QStringLiteral("no exit 0 beside the running copy"), run);
      return add(row, client, NAN);
    }
    add(row, client, ms_since(started, *ended));
  });
  first.kill();
  live_runs().remove(&first);
  return {row};
}
