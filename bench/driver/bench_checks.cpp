/*
 * Measures the service's readiness check, in a loop and at process start, and the memory of both
 * sides idling on the startup page. The loop figures come from timers in the probe and in curl;
 * the figure at start is derived from the relay's connection times and the service's request log.
 * The memory rows need the service to answer 503, which holds both sides on a page showing its
 * error. Logs and service configuration are shared with the other benchmarks, so they are cleared
 * before a floor probe and reset after the memory rounds.
 */
#include <QJsonObject>
#include <QProcess>
#include <cmath>
#include <cstdio>

#include "bench.h"
#include "bench_runs.h"
#include "measure.h"
#include "relay.h"
#include "support/client_run.h"
#include "support/standin_service.h"
#include "support/wait_until.h"

using namespace std::chrono_literals;
using namespace tessivo::test;
using namespace bench_runs;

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
      // One process makes all the calls, one more than asked for, because the first goes to a row
      // of its own: 30 checks mean 31 lines. Each line is divided by 1000 to get ms, so 2500
      // becomes 2.5 ms.
      probe.start(QStringLiteral(BENCH_PROBE), {address, QString::number(checks + 1)});
      if (probe.waitForFinished(120000) && probe.exitCode() == 0)
        for (const QByteArray &line : probe.readAllStandardOutput().split('\n'))
          if (!line.isEmpty()) times.push_back(line.toDouble() / 1000.0);
      // A timeout, a non-zero exit and missing lines all end up here as a wrong count. Both rows
      // get NaN, so they keep the same number of samples.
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
      // A new process for each check means that no connection is carried over from the one before.
      QProcess curl;
      curl.start(QStringLiteral("curl"),
                 {QStringLiteral("-sS"), QStringLiteral("-o"), QStringLiteral("/dev/null"), QStringLiteral("--noproxy"),
                  QStringLiteral("*"), QStringLiteral("--cacert"), QStringLiteral(BENCH_CA_DIR "/ca.pem"),
                  QStringLiteral("--capath"), QStringLiteral("/etc/ssl/certs"), QStringLiteral("-w"),
                  QStringLiteral("%{http_code} %{time_total}"), address});
      // Leaving the loop early leaves times short, and the count below then turns the whole round
      // into NaN instead of a median of fewer checks.
      if (!curl.waitForFinished(30000) || curl.exitCode() != 0) break;
      // Output such as `200 0.0123` splits into the status and the seconds, here 12.3 ms. value()
      // gives an empty entry where a field is missing, so short output fails the status test.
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

std::vector<Row> Bench::readiness_at_start() {
  Row row{.name = QStringLiteral("readiness check at start: its connection opened → its request at the service"),
          .unit = QStringLiteral("ms"),
          .goal = 2.0,
          .note = QStringLiteral("floor: `readiness_probe`, the same check in a process with no engine starting")};
  const QString address = origin() + QStringLiteral("/desktop/ready.json");
  alternate(settings_.rounds, "readiness check at start", [&](bool client) {
    // The client's check is taken from a full workbench start, which clears the logs itself; the
    // floor's branch has to do so on its own.
    if (client) return add(row, true, start_workbench(true).check_ms);
    service_.reset();
    // Connections from earlier runs must be out of the list, because the figure is measured from
    // its first entry.
    relay_.take_connections();
    QProcess probe;
    probe.start(QStringLiteral(BENCH_PROBE), {address, QStringLiteral("1")});
    const bool ok = probe.waitForFinished(30000) && probe.exitCode() == 0;
    const double figure = check_connection_to_request_ms(relay_.take_connections(), service_.requests());
    if (!ok || std::isnan(figure))
      std::fprintf(stderr, "  floor: readiness probe failed: %s\n", probe.readAllStandardError().constData());
    // A probe that fails after its request arrived still has a figure in the logs; its exit
    // decides whether the figure counts.
    add(row, false, ok ? figure : NAN);
  });
  return {row};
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
    // Polls the page until its error element has lost the `hidden` class, so memory is read in the
    // same resting state on both sides. A failed start or a missing page leaves page null and
    // skips the wait.
    const bool settled =
        page &&
        wait_until(
            [&] {
              return page->evaluate(QStringLiteral("!document.getElementById('error').classList.contains('hidden')"))
                  .value.toBool();
            },
            15s);
    // Closes the debugger connection before the settling time, so an attached session is not part
    // of the idle state being measured.
    page.reset();
    if (!settled) {
      complain(client, QStringLiteral("the startup page did not show its error"), *run);
      return add(row, client, NAN);
    }
    pause(settings_.idle_settle);
    std::vector<double> samples;
    // Five readings 200 ms apart, of which the median counts, so a single spike does not decide
    // the sample. They are dropped if the process has gone in the meantime.
    for (int i = 0; i < 5; ++i) {
      samples.push_back(tree_pss_mib(pid_t(run->pid())));
      pause(200ms);
    }
    add(row, client, run->is_running() ? median(samples) : NAN);
  });
  // Takes back the 503 set above, which would keep the client of a later benchmark on its startup
  // page.
  service_.reset();
  return {row};
}
