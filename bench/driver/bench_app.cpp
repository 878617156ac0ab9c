// A start with a workbench written as web teams write them.
#include <QJsonObject>

#include "bench.h"
#include "bench_runs.h"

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
