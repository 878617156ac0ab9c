#include <QJsonArray>
#include <QProcess>
#include <cmath>
#include <cstdio>

#include "bench.h"
#include "bench_runs.h"
#include "measure.h"
#include "support/client_run.h"
#include "support/desktop_windows.h"
#include "support/standin_service.h"

using namespace std::chrono_literals;
using namespace tessivo::test;
using namespace bench_runs;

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
  // The client keeps a hidden page's timers on time, as a shown page's, on purpose; the bare engine
  // runs them once a minute after five minutes hidden. The same rows against a floor given the
  // client's switches show what the client adds beyond keeping the page's timers.
  Row switched_interval_row{.name = interval_row.name + QStringLiteral(", floor with the client's timer switches"),
                            .unit = QStringLiteral("ms")};
  Row switched_cpu_row{.name = cpu_row.name + QStringLiteral(", floor with the client's timer switches"),
                       .unit = QStringLiteral("ms")};
  const std::chrono::milliseconds last = std::min<std::chrono::milliseconds>(60s, settings_.hidden_for);
  // Closing a window hides it to the notification area only when there is one.
  QProcess tray_host;
  tray_host.start(QStringLiteral("trayer"),
                  {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--height"), QStringLiteral("32")});
  tray_host.waitForStarted(5000);
  workbench_html_ = boot_page();
  if (workbench_html_.isEmpty()) return {interval_row, cpu_row, switched_interval_row, switched_cpu_row};
  // One hidden run: the longest gap of the page's timer and the tree's CPU over the last minute.
  // `timer_switches`: a floor run with the switches the client gives the engine so that a page
  // in the tray keeps its timers (src/platform/web/engine_switches.cpp).
  const auto hidden_run = [&](bool client, bool timer_switches) -> std::pair<double, double> {
    const QStringList floor_args{QStringLiteral("workbench"), origin() + QStringLiteral("/app/"),
                                 QStringLiteral("--ca"), QStringLiteral(BENCH_CA_DIR "/ca.pem"),
                                 QStringLiteral("--hide")};
    Run run(client, floor_args);
    if (timer_switches)
      run->set_env(
          QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
          QStringLiteral("--disable-background-timer-throttling --disable-features=IntensiveWakeUpThrottling"));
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
      return {NAN, NAN};
    }
    pause(settings_.hidden_for - last);
    const double cpu_before = tree_cpu_ms(pid_t(run->pid()));
    const QStringList by_process_before = settings_.timeline ? tree_cpu_breakdown(pid_t(run->pid())) : QStringList();
    pause(last);
    const double cpu = tree_cpu_ms(pid_t(run->pid())) - cpu_before;
    if (settings_.timeline) {
      std::fprintf(stderr, "  %s: CPU by process before and after the last %lld s hidden:\n",
                   client           ? "client"
                   : timer_switches ? "floor with the client's timer switches"
                                    : "floor",
                   qint64(last.count() / 1000));
      for (const QString &line : by_process_before) std::fprintf(stderr, "    before %s\n", qPrintable(line));
      for (const QString &line : tree_cpu_breakdown(pid_t(run->pid())))
        std::fprintf(stderr, "    after  %s\n", qPrintable(line));
    }
    const QString visibility = page->evaluate(QStringLiteral("document.visibilityState")).value.toString();
    const QJsonArray ticks = page->evaluate(QStringLiteral("window.__boot.ticks")).value.toArray();
    double longest = NAN;
    for (qsizetype i = 1; i < ticks.size(); ++i)
      if (ticks[i].toDouble() >= ticks.last().toDouble() - double(last.count()))
        longest = std::isnan(longest) ? ticks[i].toDouble() - ticks[i - 1].toDouble()
                                      : std::max(longest, ticks[i].toDouble() - ticks[i - 1].toDouble());
    if (visibility != QLatin1String("hidden"))
      complain(client, QStringLiteral("the page is not hidden: ") + visibility, *run);
    return {longest, cpu};
  };
  std::fprintf(stderr, "hidden in the tray: client, floor, floor with the client's timer switches\n");
  const auto [client_gap, client_cpu] = hidden_run(true, false);
  const auto [floor_gap, floor_cpu] = hidden_run(false, false);
  const auto [switched_gap, switched_cpu] = hidden_run(false, true);
  interval_row.client = switched_interval_row.client = {client_gap};
  cpu_row.client = switched_cpu_row.client = {client_cpu};
  interval_row.floor = {floor_gap};
  cpu_row.floor = {floor_cpu};
  switched_interval_row.floor = {switched_gap};
  switched_cpu_row.floor = {switched_cpu};
  workbench_html_.clear();
  tray_host.kill();
  tray_host.waitForFinished();
  return {interval_row, cpu_row, switched_interval_row, switched_cpu_row};
}
