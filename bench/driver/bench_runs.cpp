
/*
 * Prepares client and floor processes for the benchmarks, watches them end and stores the samples.
 * A Run picks the binary and sets up its environment and home but does not launch it, so callers
 * can still set variables before start. While a Run exists its process is listed in live_runs, the
 * set that kill_live_runs walks. Failed runs go through complain, and callers still add a NaN for
 * them.
 */
#include "bench_runs.h"
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <cmath>
#include "startup/messages.h"
#include "support/wait_until.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

namespace bench_runs {

const QString workbench_title = tessivo::startup::msg::workbench_title;
const QString floor_workbench_title = QStringLiteral("floor-workbench");
const QString startup_address = QStringLiteral("tessivo://localhost/index.html");

QSet<ClientRun *> &live_runs() {
  static QSet<ClientRun *> runs;
  return runs;
}

Run::Run(bool client, const QStringList &floor_arguments)
    : run_(client ? QStringLiteral(BENCH_CLIENT) : QStringLiteral(BENCH_FLOOR),
           client ? QStringList() : floor_arguments) {
  live_runs().insert(&run_);
  // The runner turns the sandbox off for root; a user who can have it keeps it, on both sides.
  if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
    run_.unset_env(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
  // The engine trusts the stand-in's certificate as a user's machine trusts the real service's,
  // so neither side takes the certificate-error detour that only the stand-in's CA causes.
  const QString trust_store = qEnvironmentVariable("BENCH_NSS_DB");
  // The directory is made first because QFile::copy does not create missing parents.
  if (!trust_store.isEmpty()) {
    QDir().mkpath(run_.data_dir() + QStringLiteral("/.pki/nssdb"));
    for (const QString &name : QDir(trust_store).entryList(QDir::Files))
      QFile::copy(trust_store + u'/' + name, run_.data_dir() + QStringLiteral("/.pki/nssdb/") + name);
  }
}

Run::~Run() {
  // Killed before it leaves the set, so a running process is never unlisted.
  run_.kill();
  live_runs().remove(&run_);
}

void complain(bool client, const QString &what, ClientRun &run) {
  std::fprintf(stderr, "  %s: %s\n    %s\n", client ? "client" : "floor", qPrintable(what),
               qPrintable(run.diagnostics().right(1500).replace(QLatin1Char('\n'), QStringLiteral("\n    "))));
}

// Without the 50 ms tick, WaitForMoreEvents could sleep past the deadline when no other event
// arrives. A timeout can therefore be noticed up to about one tick late.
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

// The condition never holds, so only the timeout ends the wait.
void pause(std::chrono::milliseconds time) {
  wait_until([] { return false; }, time);
}

void add(Row &row, bool client, double value) {
  (client ? row.client : row.floor).push_back(value);
}

// Both times are in seconds: a connection at 100.000 and a request at 100.025 give 25 ms.
double check_connection_to_request_ms(const std::vector<double> &connections, const QJsonArray &requests) {
  if (connections.empty()) return NAN;
  for (const QJsonValue &request : requests)
    if (request["path"].toString() == QLatin1String("/desktop/ready.json"))
      return (request["time"].toDouble() - connections.front()) * 1000.0;
  return NAN;
}

namespace {

// An unreadable file gives an empty string, which callers test for before running any round.
QString page_file(const char *path, const char *what) {
  QFile file(QString::fromUtf8(path));
  if (file.open(QIODevice::ReadOnly)) return QString::fromUtf8(file.readAll());
  std::fprintf(stderr, "  the %s %s cannot be read: its rows get no figure\n", what, path);
  return {};
}

}  // namespace

QString boot_page() {
  return page_file(BENCH_BOOT_PAGE, "boot-like page");
}

QString app_page() {
  return page_file(BENCH_APP_PAGE, "real-app-like workbench");
}

}  // namespace bench_runs
