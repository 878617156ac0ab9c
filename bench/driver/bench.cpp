#include "bench.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QUrl>
#include <cmath>
#include <cstdio>

#include "bench_runs.h"
#include "measure.h"
#include "relay.h"
#include "support/client_run.h"
#include "support/standin_service.h"

using namespace std::chrono_literals;
using namespace tessivo::test;
using namespace bench_runs;

// The set is kept by Run's constructor and destructor, so it covers the runs in scope at this
// moment. Entries stay in it after the kill and go when their Run objects are destroyed.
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
  // The changes go to a copy, used by temporary Bench objects that share the service, watcher and
  // relay, so this object's own settings stay as they are and the returned rows are dropped. One
  // round still covers both sides.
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
    // Run hands its arguments to the floor alone, so the client gets its scenario through the
    // environment, while the floor was told `startup` above.
    if (client) run->set_env(QStringLiteral("XHS_DESKTOP_SMOKE_SCENARIO"), QStringLiteral("bootstrap"));
    const auto started = Clock::now();
    const bool launched = run->start();
    if (settings_.timeline)
      std::fprintf(stderr, "  launching took %.1f ms (inside the measured time)\n", ms_since(started));
    const auto ended = launched ? wait_for_exit(*run, 30s) : std::nullopt;
    // The end time was already taken when the event loop saw the exit; this call gets no time to
    // wait and just supplies the code to compare with 0.
    const auto code = run->wait_for_exit(0ms);
    // Exiting in time is not enough: a crash or a run that wrote nothing would otherwise pass as a
    // fast start. The file lies in this run's own data directory.
    if (!ended || code != 0 || !QFile::exists(result)) {
      complain(client, QStringLiteral("no result file and exit 0"), *run);
      return add(row, client, NAN);
    }
    add(row, client, ms_since(started, *ended));
  });
  return {row};
}

namespace {

// The workbench page's own timing, on the wall clock (ms since the epoch, 0 where there is none):
// when its navigation began, when it asked for its document and received it, when the document
// was made and parsed, its load event, its first paint with content, and the moment its own
// script marked as ready ("workbench-ready"), if it did.
const QString page_timing_script = QStringLiteral(
    "(() => { const t = performance.timing, o = performance.timeOrigin;"
    " const paint = performance.getEntriesByName('first-contentful-paint')[0];"
    " const ready = performance.getEntriesByName('workbench-ready')[0];"
    " return [o, t.requestStart, t.responseStart, t.responseEnd, t.domLoading, t.domInteractive,"
    " t.domContentLoadedEventStart, t.loadEventEnd, paint ? o + paint.startTime : 0,"
    " ready ? o + ready.startTime : 0]; })()");
// Where the demo page's rows take each side's moment.
const QString shown_at_load = QStringLiteral(
    "client shown at the page's ready report (after it read its configuration), floor at its load event");

enum PageTiming { navigation, request, response, received, document, interactive, dom_loaded, load_end, paint, ready };

}  // namespace

Bench::StartSample Bench::start_workbench(bool client, FloorShows floor_shows, bool page_timing) {
  QStringList floor_args{QStringLiteral("workbench"), origin() + QStringLiteral("/app/"), QStringLiteral("--ca"),
                         QStringLiteral(BENCH_CA_DIR "/ca.pem")};
  if (floor_shows == FloorShows::AtReport) floor_args << QStringLiteral("--ready");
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
  const std::vector<double> connections = relay_.take_connections();
  sample.check_ms = check_connection_to_request_ms(connections, requests);
  if (!page_timing && !settings_.timeline) return sample;

  // Each page's timing, as ms after process start (NaN where it has none).
  const double base = started_epoch * 1000.0;
  struct PageTimes {
    QString url;
    std::vector<double> at;
    QString state;
  };
  QList<PageTimes> pages;
  for (const QJsonValue &target : run->targets()) {
    auto page = DevToolsPage::open(QUrl(target["webSocketDebuggerUrl"].toString()), 5s);
    if (!page) continue;
    std::vector<double> at;
    for (const QJsonValue &value : page->evaluate(page_timing_script).value.toArray())
      at.push_back(value.toDouble() > 0 ? value.toDouble() - base : NAN);
    if (at.size() != size_t(ready) + 1) continue;
    const QString url = target["url"].toString();
    QString state;
    if (url.startsWith(origin() + QStringLiteral("/app/"))) {
      sample.navigation_ms = at[navigation];
      sample.paint_ms = at[paint];
      sample.ready_mark_ms = at[ready];
      // What the real-app-like workbench says of its own boot.
      if (settings_.timeline)
        state = page->evaluate(QStringLiteral("window.__app ? JSON.stringify(window.__app) : ''")).value.toString();
    }
    pages.append({url, at, state});
  }
  if (!settings_.timeline) return sample;
  std::fprintf(stderr, "  %s timeline at RTT %lld ms (ms after process start):\n", client ? "client" : "floor",
               qint64(relay_.rtt().count()));
  for (const double opened : connections)
    std::fprintf(stderr, "    %6.0f  connection opened\n", (opened - started_epoch) * 1000.0);
  for (const QJsonValue &request : requests)
    std::fprintf(stderr, "    %6.0f  %s %s\n", (request["time"].toDouble() - started_epoch) * 1000.0,
                 qPrintable(request["method"].toString()), qPrintable(request["path"].toString()));
  std::fprintf(stderr, "    %6.0f  window shown (%.0f ms of CPU)\n", sample.shown_ms, cpu);
  for (const QString &line : cpu_by_process) std::fprintf(stderr, "      CPU %s\n", qPrintable(line));
  for (const auto &[url, at, state] : pages) {
    std::fprintf(stderr,
                 "    %s: navigation %.0f, request %.0f, response %.0f–%.0f, document %.0f, interactive %.0f, "
                 "DOMContentLoaded %.0f, load end %.0f, first contentful paint %.0f, ready mark %.0f\n",
                 qPrintable(url), at[navigation], at[request], at[response], at[received], at[document],
                 at[interactive], at[dom_loaded], at[load_end], at[paint], at[ready]);
    if (!state.isEmpty()) std::fprintf(stderr, "      the app: %s\n", qPrintable(state));
  }
  return sample;
}

std::vector<Row> Bench::workbench_start() {
  Row row{.name = QStringLiteral("start → usable workbench: process start → workbench window shown"),
          .unit = QStringLiteral("ms"),
          .goal = 1.15,
          .note = shown_at_load};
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
  if (workbench_html_.isEmpty()) return;
  QJsonObject page{{"html", workbench_html_}};
  if (!workbench_headers_.isEmpty()) page.insert(QStringLiteral("headers"), workbench_headers_);
  service_.configure({{"pages", QJsonObject{{"/app/", page}}}});
}

std::vector<Row> Bench::boot_page_start() {
  // Both sides put the window on screen at the page's ready report, after its module script, two
  // chained timers (100 and 50 ms) and a frame, the page running as a shown one until then.
  Row row{.name = QStringLiteral("start → usable workbench, a page that boots as web applications do: process start "
                                 "→ window shown"),
          .unit = QStringLiteral("ms"),
          .goal = 1.40,
          .note = QStringLiteral("both sides shown at the page's ready report")};
  workbench_html_ = boot_page();
  // Without it the stand-in would serve its demo page and the row would time that instead.
  if (workbench_html_.isEmpty()) return {row};
  alternate(settings_.rounds, "boot-like page",
            [&](bool client) { add(row, client, start_workbench(client, FloorShows::AtReport).shown_ms); });
  workbench_html_.clear();
  return {row};
}

std::vector<Row> Bench::start_road() {
  const std::vector<std::chrono::milliseconds> rtts{0ms, 50ms, 150ms};
  std::vector<Row> times;
  for (const auto rtt : rtts)
    times.push_back({.name = QStringLiteral("start → usable workbench at RTT %1 ms").arg(rtt.count()),
                     .unit = QStringLiteral("ms"),
                     .note = shown_at_load});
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
