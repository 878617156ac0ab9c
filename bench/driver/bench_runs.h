// What the benchmarks share: one run of the client or of its floor in a home of its own, the two
// sides taken alternately over the rounds, and the waits between the steps.
#pragma once

#include <QJsonArray>
#include <QSet>
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdio>
#include <optional>
#include <vector>

#include "bench.h"
#include "measure.h"
#include "support/client_run.h"

namespace bench_runs {

extern const QString workbench_title;
extern const QString floor_workbench_title;
extern const QString startup_address;

QSet<tessivo::test::ClientRun *> &live_runs();

// One client or floor process in a home of its own; gone with everything it started when this
// goes out of scope.
class Run {
 public:
  Run(bool client, const QStringList &floor_arguments);
  ~Run();
  tessivo::test::ClientRun *operator->() { return &run_; }
  tessivo::test::ClientRun &operator*() { return run_; }

 private:
  tessivo::test::ClientRun run_;
};

void complain(bool client, const QString &what, tessivo::test::ClientRun &run);

// Runs the event loop until the process has exited; the moment it was seen, or none on timeout.
std::optional<Clock::time_point> wait_for_exit(tessivo::test::ClientRun &run, std::chrono::milliseconds timeout);

void pause(std::chrono::milliseconds time);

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

void add(Row &row, bool client, double value);

// From the first connection the relay accepted (seconds since the epoch) to the first request for
// the ready document at the service, in ms; NaN without either. The readiness check is the first
// thing a client or the probe sends to the service.
double check_connection_to_request_ms(const std::vector<double> &connections, const QJsonArray &requests);

// The page that boots as web applications do (tools/standin-service/app/boot.html).
QString boot_page();
// The workbench written as web teams write them (tools/standin-service/app/workbench-app.html).
QString app_page();

}  // namespace bench_runs
