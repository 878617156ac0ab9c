// Runs the benchmarks against the stand-in service, prints the table and writes it as markdown.
//   tessivo_bench [--quick] [--rounds N] [--only NAME[,NAME…]] [--out FILE]
//   tessivo_bench --soak [--quick] [--out FILE]   a day of use instead, judged against goals
//   tessivo_bench --soak --faults [--seed N] [--quick] [--out FILE]   the same with faults injected
// NAME: cold, workbench, boot, app, road, bridge, callbacks, readiness, startcheck, memory, tray,
// handover. Needs an X display ($DISPLAY).
#include <fcntl.h>
#include <unistd.h>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <random>

#include "bench.h"
#include "measure.h"
#include "relay.h"
#include "report.h"
#include "soak.h"
#include "soak_report.h"
#include "support/standin_service.h"

using namespace tessivo::test;

namespace {

int signal_pipe[2] = {-1, -1};

void on_signal(int number) {
  const char byte = char(number);
  (void)!::write(signal_pipe[1], &byte, 1);
}

}  // namespace

int main(int argc, char *argv[]) {
  // The fault soak's file system lives in a mount namespace of the driver's own, which has to be
  // taken while the driver has a single thread (before the application object).
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--faults") == 0) enter_own_mount_namespace();
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.addOption(
      {QStringLiteral("quick"), QStringLiteral("One round with small counts, to show that everything runs.")});
  parser.addOption({QStringLiteral("rounds"), QStringLiteral("Rounds of client and floor."), QStringLiteral("N")});
  parser.addOption({QStringLiteral("only"), QStringLiteral("Run these benchmarks only."), QStringLiteral("NAMES")});
  parser.addOption({QStringLiteral("out"), QStringLiteral("Write the markdown report here."), QStringLiteral("FILE")});
  parser.addOption(
      {QStringLiteral("timeline"),
       QStringLiteral(
           "Print the service requests of each workbench start and the memory samples of the page callbacks.")});
  parser.addOption({QStringLiteral("soak"),
                    QStringLiteral("A day of use in one client process instead of the benchmarks; --quick divides "
                                   "every count by about 100 and writes beside the driver.")});
  parser.addOption({QStringLiteral("faults"),
                    QStringLiteral("With --soak: inject faults between the day's steps (renderer killed or hung, "
                                   "helpers crashing, the service gone, a full disk, clock jumps, the client "
                                   "stopped); --quick: every kind once, in about 3 minutes.")});
  parser.addOption({QStringLiteral("seed"),
                    QStringLiteral("The fault soak's schedule; printed by every run, so that one can be repeated."),
                    QStringLiteral("N")});
  parser.addHelpOption();
  parser.process(app);

  const bool quick = parser.isSet(QStringLiteral("quick"));
  Settings settings;
  if (quick)
    settings = {.rounds = 1,
                .rtt_calls = 200,
                .flood_lines = 10000,
                .readiness_checks = 5,
                .idle_settle = std::chrono::milliseconds(500),
                .hidden_for = std::chrono::seconds(15)};
  if (parser.isSet(QStringLiteral("rounds")))
    settings.rounds = std::max(1, parser.value(QStringLiteral("rounds")).toInt());
  settings.timeline = parser.isSet(QStringLiteral("timeline"));
  const QStringList only = parser.value(QStringLiteral("only")).split(u',', Qt::SkipEmptyParts);
  const auto wanted = [&](const char *name) { return only.isEmpty() || only.contains(QLatin1String(name)); };

  // An interrupted run still takes every process it started with it.
  if (::pipe2(signal_pipe, O_CLOEXEC) == 0) {
    auto *notifier = new QSocketNotifier(signal_pipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, [] {
      std::fprintf(stderr, "interrupted: ending every process the benchmarks started\n");
      kill_live_runs();
      kill_soak_run();
      std::fflush(stderr);
      std::_Exit(130);
    });
    for (int number : {SIGINT, SIGTERM, SIGHUP}) std::signal(number, on_signal);
  }

  MapWatcher watcher;
  if (!watcher.ok()) {
    std::fprintf(stderr, "no X display to run on (DISPLAY=%s)\n", qgetenv("DISPLAY").constData());
    return 1;
  }
  // The workbench page needs a clock fine enough to time one bridge call (see standin_isolated.py).
  qputenv("BENCH_ISOLATE_APP", "1");
  // The programs reach the stand-in through the round-trip relay on the port they were built for;
  // it adds no delay unless a benchmark sets a round-trip time. The driver talks to it directly.
  tessivo::test::StandinService service(QStringLiteral(BENCH_STANDIN_SCRIPT), QStringLiteral(BENCH_CA_DIR),
                                        BENCH_PORT + 1);
  if (!service.start()) {
    std::fprintf(stderr, "the stand-in service did not start on port %d\n", BENCH_PORT + 1);
    return 1;
  }
  Relay relay(QStringLiteral(BENCH_RELAY_SCRIPT), BENCH_PORT, BENCH_PORT + 1);
  if (!relay.start()) {
    std::fprintf(stderr, "the round-trip relay did not start on port %d\n", BENCH_PORT);
    return 1;
  }

  // Mesa keeps compiled shaders in a cache that lives as long as the user's cache folder; every
  // run here has a folder of its own, so the runs of this session share one cache instead.
  QTemporaryDir shader_cache;
  if (!qEnvironmentVariableIsSet("MESA_SHADER_CACHE_DIR"))
    qputenv("MESA_SHADER_CACHE_DIR", shader_cache.path().toLocal8Bit());

  if (parser.isSet(QStringLiteral("soak"))) {
    const bool faults = parser.isSet(QStringLiteral("faults"));
    const QString here = QCoreApplication::applicationDirPath();
    const QString name = faults ? QStringLiteral("soak-faults") : QStringLiteral("soak");
    const QString out = !quick && parser.isSet(QStringLiteral("out"))
                            ? parser.value(QStringLiteral("out"))
                            : here + u'/' + name + (quick ? "-quick.md" : ".md");
    const QString svg = QFileInfo(out).absolutePath() + u'/' +
                        (faults ? QStringLiteral("soak-faults-memory") : QStringLiteral("soak-memory")) +
                        (quick ? "-quick.svg" : ".svg");
    quint32 seed = 0;
    if (faults) {
      seed = parser.isSet(QStringLiteral("seed")) ? parser.value(QStringLiteral("seed")).toUInt()
                                                  : std::random_device{}() % 1000000;
      std::fprintf(stderr, "soak: faults with seed %u (--seed %u repeats the schedule)\n", seed, seed);
    }
    return run_soak(soak_counts(quick, faults, seed), service, relay, out, svg);
  }

  Bench bench(settings, service, watcher, relay);
  std::fprintf(stderr, "warming up\n");
  bench.warm_up();
  std::vector<Row> rows;
  const auto take = [&](std::vector<Row> more) { rows.insert(rows.end(), more.begin(), more.end()); };
  if (wanted("cold")) take(bench.cold_start());
  if (wanted("workbench")) take(bench.workbench_start());
  if (wanted("boot")) take(bench.boot_page_start());
  if (wanted("app")) take(bench.real_app_start());
  if (wanted("road")) take(bench.start_road());
  if (wanted("bridge")) take(bench.bridge_round_trip());
  if (wanted("callbacks")) take(bench.page_callbacks());
  if (wanted("readiness")) take(bench.readiness_check());
  if (wanted("startcheck")) take(bench.readiness_at_start());
  if (wanted("memory")) take(bench.idle_memory());
  if (wanted("tray")) take(bench.hidden_in_tray());
  if (wanted("handover")) take(bench.second_start());
  service.stop();

  const QString report = markdown_report(rows, settings, quick);
  std::fputs(qPrintable(report), stdout);
  if (parser.isSet(QStringLiteral("out"))) {
    QFile out(parser.value(QStringLiteral("out")));
    // The soak's section, written by its own runs, stays.
    const QString soak = soak_section_of(out.fileName());
    const QString text = soak.isEmpty() ? report : report + u'\n' + soak;
    if (!out.open(QIODevice::WriteOnly) || out.write(text.toUtf8()) < 0) {
      std::fprintf(stderr, "could not write %s\n", qPrintable(out.fileName()));
      return 1;
    }
  }
  // A benchmark none of whose runs worked on one side means it no longer runs.
  for (const Row &row : rows)
    if (std::isnan(median(row.client)) || std::isnan(median(row.floor))) return 1;
  return 0;
}
