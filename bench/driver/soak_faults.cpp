// The fault soak: between the day's steps, what goes wrong on users' machines, one fault at a time
// and now and then one inside another; after each, the workbench is brought back as a user would
// and the run checks that nothing was lost and nothing was left behind.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSslCertificate>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "soak_run.h"
#include "support/page_helpers.h"
#include "support/standin_service.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

namespace {

bool may_mount = false;

const QString finished_attempt =
    QStringLiteral("document.getElementById('retry').disabled ? '' : document.getElementById('error').textContent");
const QString data_folder_name = QStringLiteral("/.local/share/com.brennick.tessivo");
const QString no_space = QString::fromLocal8Bit(std::strerror(ENOSPC));
constexpr qint64 download_bytes = 256 * 1024;
// Room for the engine's profile, the logs and the downloads of a whole run.
constexpr const char *home_size = "size=256m,mode=0700";

QStringList faketime_candidates() {
  return {qEnvironmentVariable("TESSIVO_FAKETIME_LIB"),
          QStringLiteral("/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1"),
          QStringLiteral("/usr/lib/aarch64-linux-gnu/faketime/libfaketimeMT.so.1"),
          QStringLiteral("/usr/lib/faketime/libfaketimeMT.so.1")};
}

QByteArray read_all(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

int mode_of(const QString &path) {
  struct stat status {};
  return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? int(status.st_mode & 07777) : -1;
}

// libfaketime keeps a shared memory segment and a semaphore per process tree, named by the pid
// that made them, and removes them only when that process ends in order: those of trees that
// were killed are removed here once the pid is gone.
void remove_stale_faketime_segments() {
  const QDir shm(QStringLiteral("/dev/shm"));
  for (const QString &name : shm.entryList({QStringLiteral("faketime_shm_*"), QStringLiteral("sem.faketime_sem_*")},
                                           QDir::Files | QDir::System)) {
    const QString pid = name.section(u'_', -1);
    if (!QFileInfo::exists(QStringLiteral("/proc/") + pid)) QFile::remove(shm.filePath(name));
  }
}

}  // namespace

bool enter_own_mount_namespace() {
  if (::unshare(CLONE_NEWNS) != 0) {
    std::fprintf(stderr, "soak: no mount namespace of its own (%s): the disk faults will not run\n",
                 std::strerror(errno));
    return false;
  }
  // Mounts made from here on stay in this namespace and go with its last process.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    std::fprintf(stderr, "soak: mounts are not private here (%s): the disk faults will not run\n",
                 std::strerror(errno));
    return false;
  }
  may_mount = true;
  return true;
}

namespace soak_run {

QString Soak::fault_name(Fault fault) {
  switch (fault) {
    case Fault::renderer_killed:
      return QStringLiteral("workbench renderer killed (SIGKILL)");
    case Fault::renderer_hang:
      return QStringLiteral("workbench renderer hangs (page busy past the client's limit)");
    case Fault::worker_crash:
      return QStringLiteral("worker crashes mid-task (SIGKILL)");
    case Fault::login_crash:
      return QStringLiteral("login helper crashes mid-task (SIGKILL)");
    case Fault::service_gone:
      return QStringLiteral("service unreachable (stand-in stopped, started again)");
    case Fault::connection_cut:
      return QStringLiteral("connection cut mid-load");
    case Fault::disk_full:
      return QStringLiteral("data folder's file system full, then space back");
    case Fault::clock_forward:
      return QStringLiteral("clock one hour forward");
    case Fault::clock_back:
      return QStringLiteral("clock ten minutes back");
    case Fault::stopped:
      return QStringLiteral("client stopped (SIGSTOP), resumed");
  }
  return {};
}

void Soak::prepare_faults() {
  random_.seed(counts_.faults.seed);
  // A small file system of the run's own under the whole home: the log, the node token, the
  // downloads and the engine's storage all meet a full disk together.
  if (may_mount) {
    const QByteArray home = QFile::encodeName(client_.data_dir());
    if (::mount("tessivo-soak", home.constData(), "tmpfs", MS_NOSUID | MS_NODEV, home_size) == 0) {
      mounted_ = true;
      for (const char *dir : {".config", ".local/share", ".local/state", ".cache", "runtime", "Downloads"})
        QDir(client_.data_dir()).mkpath(QString::fromLatin1(dir));
      QFile::setPermissions(client_.xdg_runtime_dir(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
      filler_ = client_.data_dir() + QStringLiteral("/.soak-filler");
    } else {
      std::fprintf(stderr, "soak: could not mount a file system for the home (%s)\n", std::strerror(errno));
    }
  }
  for (const QString &candidate : faketime_candidates())
    if (!candidate.isEmpty() && QFileInfo::exists(candidate)) {
      faketime_library_ = candidate;
      break;
    }
  if (!faketime_library_.isEmpty()) {
    faketime_file_ = aux_.filePath(QStringLiteral("faketime.rc"));
    set_clock_offset(0);
  } else {
    std::fprintf(stderr, "soak: no libfaketime (the libfaketime package): the clock faults will not run\n");
  }
}

void Soak::end_faults() {
  // The client's own log of the run, kept beside the driver: the home goes with its file system.
  const QString logs = client_.data_dir() + data_folder_name + QStringLiteral("/logs/");
  QFile kept(QCoreApplication::applicationDirPath() + QStringLiteral("/soak-faults-client.log"));
  if (kept.open(QIODevice::WriteOnly))
    kept.write(read_all(logs + QStringLiteral("tessivo.log.1")) + read_all(logs + QStringLiteral("tessivo.log")));
  if (mounted_) ::umount2(QFile::encodeName(client_.data_dir()).constData(), MNT_DETACH);
  if (!faketime_file_.isEmpty()) remove_stale_faketime_segments();
}

QString Soak::state_dir() const {
  return client_.data_dir() + data_folder_name + QStringLiteral("/account-state");
}

QString Soak::downloads_dir() const {
  return client_.data_dir() + QStringLiteral("/Downloads");
}

int Soak::tally_last() {
  return workbench_ ? workbench_->evaluate(QStringLiteral("window.__soak.tally().last"), 5s).value.toInt() : 0;
}

void Soak::clear_startup_error() {
  startup_->evaluate(QStringLiteral("document.getElementById('error').textContent = ''"));
}

// ---- the schedule -------------------------------------------------------------------------------

bool Soak::run_faults() {
  const std::vector<Fault> kinds{
      Fault::renderer_killed, Fault::renderer_hang, Fault::worker_crash,  Fault::login_crash, Fault::service_gone,
      Fault::connection_cut,  Fault::disk_full,     Fault::clock_forward, Fault::clock_back,  Fault::stopped};
  const FaultSettings &settings = counts_.faults;
  const Clock::time_point end = started_ + settings.run_for;
  std::vector<Fault> round;
  int rounds = 0;
  for (;;) {
    if (round.empty()) {
      if (settings.one_round ? rounds == 1 : Clock::now() >= end) break;
      round = kinds;
      std::shuffle(round.begin(), round.end(), random_);
      ++rounds;
    }
    for (int i = 0; i < settings.steps_between; ++i) {
      if (ms_since(last_quiet_) >= double(counts_.quiet_every.count())) quiet_spell();
      if (!workload_step()) return false;
    }
    const Fault fault = round.back();
    round.pop_back();
    FaultRecord record;
    if (!inject(fault, record)) return false;
    std::fprintf(stderr, "soak: %.0f s: fault %zu (%s) %s in %.1f s%s%s\n", ms_since(started_) / 1000,
                 faults_.size() + 1, qPrintable(record.kind),
                 !record.run        ? "not run"
                 : record.recovered ? "recovered"
                                    : "NOT RECOVERED",
                 record.recover_ms / 1000, record.lost.isEmpty() ? "" : ", lost: ", qPrintable(record.lost.join(", ")));
    faults_.push_back(record);
    if (!client_.is_running()) return fail(QStringLiteral("the client ended after: ") + record.kind);
    if (record.run && !record.recovered)
      return fail(QStringLiteral("the workbench did not come back after: %1 (%2)")
                      .arg(record.kind, record.notes.join(QStringLiteral("; "))));
  }
  return true;
}

// One of the day's steps, drawn from the seed.
bool Soak::workload_step() {
  const std::vector<std::pair<int, std::function<bool()>>> steps{
      {6, [this] { return reload(); }},
      {4, [this] { return login(); }},
      {4, [this] { return reading(); }},
      {2, [this] { return removal(); }},
      {4, [this] { return hide_show(); }},
      {1, [this] { return load_failure(); }},
      {3,
       [this] {
         QString outcome;
         return download(true, &outcome) || fail(QStringLiteral("a download was not saved: ") + outcome);
       }},
  };
  int total = 0;
  for (const auto &[weight, run] : steps) total += weight;
  int pick = std::uniform_int_distribution<int>(0, total - 1)(random_);
  for (const auto &[weight, run] : steps) {
    if (pick < weight) return run();
    pick -= weight;
  }
  return true;
}

bool Soak::maybe_overlap(Fault outer, FaultRecord &outer_record) {
  if (std::uniform_int_distribution<int>(0, 2)(random_) != 0) return true;
  std::vector<Fault> inner{Fault::worker_crash, Fault::clock_forward, Fault::clock_back};
  if (outer == Fault::disk_full) inner.push_back(Fault::renderer_killed);
  const Fault fault = inner[std::uniform_int_distribution<size_t>(0, inner.size() - 1)(random_)];
  FaultRecord record;
  const bool ok = inject(fault, record, outer_record.kind);
  faults_.push_back(record);
  outer_record.notes << QStringLiteral("with \"%1\" inside it").arg(record.kind);
  return ok;
}

// ---- the faults ---------------------------------------------------------------------------------

bool Soak::inject(Fault fault, FaultRecord &record, const QString &during) {
  const FaultSettings &settings = counts_.faults;
  record.kind = fault_name(fault);
  record.during = during;
  record.at_s = ms_since(started_) / 1000.0;
  const bool inner = !during.isEmpty();
  // Storage written before the fault, which must be there after it.
  if (!inner) {
    const QString id = QStringLiteral("m%1").arg(++next_mark_);
    if (const QString marked = mark_storage(id); marked != QLatin1String("ok"))
      record.lost << QStringLiteral("storage could not be written before the fault (%1)").arg(marked);
    clear_startup_error();
  }
  Clock::time_point from = Clock::now();
  std::chrono::milliseconds within = settings.recover_within;

  switch (fault) {
    case Fault::renderer_killed: {
      const pid_t renderer = workbench_renderer();
      if (renderer <= 0) {
        record.notes << QStringLiteral("the workbench's renderer was not found");
        return true;
      }
      ::kill(renderer, SIGKILL);
      from = Clock::now();
      break;
    }
    case Fault::renderer_hang:
      if (!display_.shown(workbench_title)) record.notes << QStringLiteral("the workbench was not on screen");
      workbench_->evaluate(QStringLiteral("window.__soak.hang()"), 5s);
      from = Clock::now();
      // The client's own limit for a page that does not answer comes first.
      within += 35s;
      break;
    case Fault::worker_crash: {
      // The current document is taking the worker's lines, so the last line it has is the
      // dead worker's last.
      const int before = tally_last();
      wait_until([&] { return tally_last() > before; }, 30s);
      const pid_t worker = helper_pid(QStringLiteral("--worker"));
      if (worker <= 0) {
        record.notes << QStringLiteral("no worker was running");
        break;
      }
      ::kill(worker, SIGKILL);
      from = Clock::now();
      break;
    }
    case Fault::login_crash: {
      const QJsonArray steps{
          step("event", QJsonObject{{"event", "ready"}, {"message", "scan"}}), step("sleep_ms", 60000),
          step("event",
               QJsonObject{
                   {"event", "success"}, {"local_profile_id", "p-crashx"}, {"account_name", "soak"}, {"red_id", "1"}})};
      if (!write_plan({{"steps", steps}}, {})) return fail(QStringLiteral("could not write the helper's plan"));
      const QString answer = invoke(*workbench_, QStringLiteral("start_camoufox_login"));
      if (!answer.startsWith(QLatin1String("ok:\"login-")))
        return fail(QStringLiteral("a login did not start: ") + answer);
      const QString task = answer.mid(4).chopped(1);
      pid_t helper = 0;
      wait_until([&] { return (helper = helper_pid(QStringLiteral("--task-id"), task)) > 0; }, 10s);
      if (helper <= 0) {
        record.notes << QStringLiteral("the login helper was not found");
        break;
      }
      ::kill(helper, SIGKILL);
      from = Clock::now();
      // The page hears that this login ended; the next one works.
      const QString outcome_script = QStringLiteral("(window.__soak.logins[%1] || [''])[0]").arg(js_string(task));
      QString outcome;
      if (!wait_until([&] { return (outcome = text_of(*workbench_, outcome_script)) == QLatin1String("Error"); }, 20s))
        record.lost << QStringLiteral("the crashed login's outcome (the page had \"%1\")").arg(outcome);
      if (!login()) return false;
      break;
    }
    case Fault::service_gone: {
      const auto lasts = std::chrono::milliseconds(std::uniform_int_distribution<qint64>(
          settings.outage_shortest.count(), settings.outage_longest.count())(random_));
      record.notes << QStringLiteral("%1 s").arg(lasts.count() / 1000);
      service_.stop();
      const Clock::time_point gone = Clock::now();
      // Meanwhile the user reloads and then retries, and both fail.
      workbench_->evaluate(QStringLiteral("window.__soakBefore = true"));
      workbench_->call(QStringLiteral("Page.reload"));
      QString text;
      if (wait_until([&] { return !(text = text_of(*startup_, finished_attempt)).isEmpty(); }, 40s)) {
        record.notes << QStringLiteral("reload: \"%1\"").arg(text);
        clear_startup_error();
        startup_->evaluate(QStringLiteral("document.getElementById('retry').click()"));
        if (wait_until([&] { return !(text = text_of(*startup_, finished_attempt)).isEmpty(); }, 30s))
          record.notes << QStringLiteral("retry: \"%1\"").arg(text);
      } else {
        record.notes << QStringLiteral("a reload in the outage showed nothing on the startup page");
      }
      if (!maybe_overlap(fault, record)) return false;
      wait_until([] { return false; }, std::max(0ms, lasts - std::chrono::milliseconds(qint64(ms_since(gone)))));
      if (!service_.start() ||
          !service_.configure({{"pages", QJsonObject{{"/app/", QJsonObject{{"html", standin_page_}}}}}}))
        return fail(QStringLiteral("the stand-in service did not come back"));
      from = Clock::now();
      break;
    }
    case Fault::connection_cut: {
      // The page's answer is held back so that the cut comes while it loads.
      service_.configure({{"pages", QJsonObject{{"/app/", QJsonObject{{"html", standin_page_}, {"delay_ms", 2500}}}}}});
      workbench_->evaluate(QStringLiteral("window.__soakBefore = true"));
      workbench_->call(QStringLiteral("Page.reload"));
      wait_until([] { return false; }, 800ms);
      const auto cut = relay_.cut_connections();
      from = Clock::now();
      service_.configure({{"pages", QJsonObject{{"/app/", QJsonObject{{"html", standin_page_}, {"delay_ms", 0}}}}}});
      record.notes << (cut ? QStringLiteral("%1 connections cut").arg(*cut) : QStringLiteral("the relay did not cut"));
      break;
    }
    case Fault::disk_full: {
      if (!mounted_) {
        record.run = false;
        record.notes << QStringLiteral("no file system of the run's own (needs root and a mount namespace)");
        return true;
      }
      const QString token_before = node_token_;
      if (!fill_disk()) record.notes << QStringLiteral("the file system did not fill up");
      const Clock::time_point full = Clock::now();
      // What meets the full disk: a download, the node token, the engine's storage, the log.
      QString outcome;
      if (!download(false, &outcome)) record.lost << outcome;
      record.notes << QStringLiteral("download: %1").arg(outcome);
      const QString token = QStringLiteral("soak-node-token-full-%1").arg(++next_token_, 4, 10, QLatin1Char('0'));
      const QString answer =
          invoke(*workbench_, QStringLiteral("start_local_worker"), QStringLiteral("{nodeToken: '%1'}").arg(token));
      if (answer.startsWith(QLatin1String("ok:")))
        node_token_ = token;
      else if (!answer.contains(no_space))
        record.notes << QStringLiteral("the token's answer: %1").arg(answer);
      if (node_token_ == token_before) record.notes << QStringLiteral("token refused: %1").arg(answer.mid(4));
      record.lost << token_problems();
      const QString id = QStringLiteral("f%1").arg(next_mark_);
      const QString marked =
          workbench_->evaluate(QStringLiteral("window.__soak.mark(%1)").arg(js_string(id)), 10s).value.toString();
      // A transaction the engine said it committed must stay too.
      if (marked == QLatin1String("ok")) kept_marks_ << id;
      record.notes << QStringLiteral("storage in the full disk: %1").arg(marked);
      workbench_->evaluate(QStringLiteral("window.__soak.log('soak: written while the disk is full')"));
      if (!maybe_overlap(fault, record)) return false;
      wait_until([] { return false; },
                 std::max(0ms, settings.disk_full_for - std::chrono::milliseconds(qint64(ms_since(full)))));
      free_disk();
      from = Clock::now();
      break;
    }
    case Fault::clock_forward:
    case Fault::clock_back: {
      if (faketime_file_.isEmpty()) {
        record.run = false;
        record.notes << QStringLiteral("no libfaketime");
        return true;
      }
      double offset = clock_offset_s_ + (fault == Fault::clock_forward ? 3600 : -600);
      // A stand-in certificate made minutes ago is not valid yet ten minutes back (a real
      // service's is older): the clock goes back no further than a minute after it was made.
      const QList<QSslCertificate> certificate = QSslCertificate::fromPath(QStringLiteral(BENCH_CA_DIR "/server.pem"));
      if (!certificate.isEmpty()) {
        const double earliest =
            double(QDateTime::currentDateTimeUtc().secsTo(certificate.first().effectiveDate().addSecs(60)));
        if (offset < earliest) {
          record.notes << QStringLiteral("back only as far as a minute after the stand-in's certificate was made");
          offset = earliest;
        }
      }
      set_clock_offset(offset);
      from = Clock::now();
      // The renderers have the client's clock: the page sees the jump.
      double seen = 0;
      wait_until(
          [&] {
            if (!workbench_usable()) return false;
            const double page = workbench_->evaluate(QStringLiteral("Date.now()"), 2s).value.toDouble();
            seen = (page - double(QDateTime::currentMSecsSinceEpoch())) / 1000.0;
            return std::abs(seen - clock_offset_s_) < 5;
          },
          5s);
      if (std::abs(seen - clock_offset_s_) >= 5)
        record.notes
            << QStringLiteral("the page's clock is %1 s off, not %2 s").arg(seen, 0, 'f', 0).arg(clock_offset_s_);
      if (!inner && !reload()) return false;
      break;
    }
    case Fault::stopped: {
      stop_tree(true);
      wait_until([] { return false; }, settings.stopped_for);
      stop_tree(false);
      from = Clock::now();
      break;
    }
  }
  if (inner) {
    // Recovered, checked and timed with the fault it came in.
    record.recovered = true;
    return true;
  }
  const QString target_before = workbench_target_;
  if (!recover(record, from, within)) return true;
  if (fault == Fault::stopped && (workbench_target_ != target_before || record.retries > 0))
    record.notes << QStringLiteral("the workbench was ended after the resume");
  check_nothing_lost(record, int(faults_.size()) + 1);
  return true;
}

// ---- bringing it back ---------------------------------------------------------------------------

bool Soak::workbench_usable() {
  if (!workbench_ || !workbench_->is_connected()) return false;
  const EvalResult report =
      workbench_->evaluate(QStringLiteral("window.__soakBefore ? 'old' : window.__soak && window.__soak.report"), 2s);
  return report.ok && report.value.toString() == QLatin1String("ready:ok") && display_.shown(workbench_title);
}

bool Soak::try_open_workbench(const QString &previous_target, std::chrono::milliseconds within) {
  // The client's own address of the service, which may reach it through a relay.
  const QString app = QStringLiteral("https://localhost:%1/app/").arg(BENCH_PORT);
  QJsonObject target;
  const bool found = wait_until(
      [&] {
        for (const QJsonValue &value : client_.targets()) {
          const QJsonObject candidate = value.toObject();
          if (candidate["type"].toString() == QLatin1String("page") && candidate["url"].toString().startsWith(app) &&
              candidate["id"].toString() != previous_target &&
              !candidate["webSocketDebuggerUrl"].toString().isEmpty()) {
            target = candidate;
            return true;
          }
        }
        return !client_.is_running();
      },
      within);
  if (!found || target.isEmpty()) return false;
  auto page = DevToolsPage::open(QUrl(target["webSocketDebuggerUrl"].toString()), 10s);
  if (!page) return false;
  workbench_ = std::move(page);
  workbench_target_ = target["id"].toString();
  return true;
}

bool Soak::recover(FaultRecord &record, Clock::time_point from, std::chrono::milliseconds within) {
  const Clock::time_point deadline = from + within;
  bool back = false;
  while (!back && Clock::now() < deadline && client_.is_running()) {
    if (workbench_usable()) {
      // A workbench that reports may still not answer its bridge (a page caught between two
      // documents): one call settles it.
      back = invoke(*workbench_, QStringLiteral("desktop_runtime_info")).startsWith(QLatin1String("ok:"));
      if (back) break;
    }
    // The startup page says the workbench is gone (its load failed, its renderer ended): the user
    // presses retry, and a new workbench window comes.
    const QString text = text_of(*startup_, finished_attempt);
    if (!text.isEmpty()) {
      ++record.retries;
      if (record.notes.size() < 6) record.notes << QStringLiteral("startup page: \"%1\"").arg(text);
      clear_startup_error();
      const QString previous = workbench_target_;
      startup_->evaluate(QStringLiteral("document.getElementById('retry').click()"));
      // Whether the retry brought a new window or failed again, the next turn sees it.
      try_open_workbench(previous, 15s);
      continue;
    }
    wait_until([] { return false; }, 200ms);
  }
  if (!client_.is_running()) {
    record.notes << QStringLiteral("the client ended");
    return false;
  }
  if (!back) {
    record.notes << QStringLiteral("not back within %1 s").arg(within.count() / 1000);
    return false;
  }
  if (!ensure_worker(&record)) {
    record.notes << QStringLiteral("the worker did not start again");
    return false;
  }
  record.recovered = true;
  record.recover_ms = ms_since(from);
  return true;
}

bool Soak::ensure_worker(FaultRecord *record) {
  const QString token = QStringLiteral("soak-node-token-%1").arg(++next_token_, 4, 10, QLatin1Char('0'));
  const QString call = QStringLiteral("{nodeToken: '%1'}").arg(token);
  if (helper_pid(QStringLiteral("--worker")) > 0) {
    const QString answer = invoke(*workbench_, QStringLiteral("start_local_worker"), call);
    if (answer == QLatin1String("ok:\"running\"")) {
      node_token_ = token;
      return true;
    }
    if (answer != QLatin1String("ok:\"started\"")) {
      if (record) record->notes << QStringLiteral("start_local_worker: %1").arg(answer);
      return false;
    }
    // It had ended between the look and the call; the plan was the previous one.
    node_token_ = token;
    return true;
  }
  // The worker has gone: once the page has heard of its end (which comes after its last line),
  // the page starts it again, as the service's page does, and the new one goes on where the
  // lines ended.
  wait_until(
      [&] {
        const QJsonValue worker = workbench_->evaluate(QStringLiteral("window.__soak.worker"), 2s).value;
        return worker.isArray() && !worker.toArray().at(0).toBool();
      },
      30s);
  worker_from_ = tally_last() + 1;
  if (!write_plan({}, {})) return false;
  const QString answer = invoke(*workbench_, QStringLiteral("start_local_worker"), call);
  if (answer != QLatin1String("ok:\"started\"") && answer != QLatin1String("ok:\"running\"")) {
    if (record) record->notes << QStringLiteral("start_local_worker: %1").arg(answer);
    return false;
  }
  node_token_ = token;
  ++worker_restarts_;
  if (record) record->worker_restarted = true;
  return true;
}

// ---- what must not be lost ----------------------------------------------------------------------

QString Soak::mark_storage(const QString &id) {
  const EvalResult result = workbench_->evaluate(QStringLiteral("window.__soak.mark(%1)").arg(js_string(id)), 10s);
  const QString marked = result.ok ? result.value.toString() : result.error;
  if (marked != QLatin1String("ok")) return marked;
  kept_marks_ << id;
  ++marks_written_;
  return marked;
}

QStringList Soak::missing_marks() {
  QJsonArray ids;
  for (const QString &id : std::as_const(kept_marks_)) ids.append(id);
  const EvalResult result =
      workbench_->evaluate(QStringLiteral("window.__soak.missing_marks(%1)")
                               .arg(QString::fromUtf8(QJsonDocument(ids).toJson(QJsonDocument::Compact))),
                           20s);
  if (!result.ok) return {QStringLiteral("storage unreadable: %1").arg(result.error)};
  QStringList missing;
  for (const QJsonValue &value : result.value.toArray()) {
    const QString found = value.toString();
    missing << QStringLiteral("storage %1").arg(found);
    // Told once: a mark that is gone is not looked for again after later faults.
    kept_marks_.removeAll(found.section(u':', 1));
  }
  return missing;
}

QStringList Soak::token_problems() {
  QStringList problems;
  const QString path = state_dir() + QStringLiteral("/node-token");
  if (QString::fromUtf8(read_all(path)) != node_token_)
    problems << QStringLiteral("node-token is not the last token accepted (%1 bytes)").arg(read_all(path).size());
  if (mode_of(path) != 0600) problems << QStringLiteral("node-token mode %1").arg(mode_of(path), 0, 8);
  if (QFileInfo::exists(state_dir() + QStringLiteral("/node-token.tmp")))
    problems << QStringLiteral("node-token.tmp left");
  return problems;
}

QStringList Soak::download_problems() {
  QStringList problems;
  const QDir folder(downloads_dir());
  for (const QFileInfo &file : folder.entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot)) {
    if (file.fileName().startsWith(u'.'))
      problems << QStringLiteral("a partial download left: %1").arg(file.fileName());
    else if (file.size() != download_bytes)
      problems << QStringLiteral("%1 under its final name holds %2 bytes").arg(file.fileName()).arg(file.size());
  }
  return problems;
}

// A download of the page's, which arrives whole under its final name, or (on a full disk) never.
bool Soak::download(bool expect_saved, QString *outcome) {
  const int id = ++downloads_;
  const QString name = QStringLiteral("soak-%1.bin").arg(id);
  const QString path = QDir(downloads_dir()).filePath(name);
  workbench_->evaluate(
      QStringLiteral("window.__soak.download(%1, %2, %3)").arg(js_string(name)).arg(download_bytes).arg(id));
  const auto part_left = [&] {
    return !QDir(downloads_dir()).entryList({QStringLiteral(".%1.*").arg(name)}, QDir::Files | QDir::Hidden).isEmpty();
  };
  if (expect_saved) {
    const bool arrived = wait_until([&] { return QFileInfo(path).size() == download_bytes && !part_left(); }, 30s);
    QByteArray content = read_all(path);
    const bool whole = arrived && content == QByteArray(download_bytes, char(id & 0xff));
    *outcome = whole ? QStringLiteral("saved") : QStringLiteral("%1: %2 bytes").arg(name).arg(content.size());
    // Removed once checked, so that the home's small file system keeps its room for the next faults.
    QFile::remove(path);
    return whole;
  }
  // On a full disk: the engine gives up; nothing stays under the final name and nothing partial.
  wait_until([] { return false; }, 3s);
  const bool settled = wait_until([&] { return !part_left(); }, 30s);
  const QFileInfo final_file(path);
  if (final_file.exists() && final_file.size() != download_bytes) {
    *outcome = QStringLiteral("%1 under its final name holds %2 bytes").arg(name).arg(final_file.size());
    return false;
  }
  if (!settled) {
    *outcome = QStringLiteral("its partial file stayed");
    return false;
  }
  *outcome = final_file.exists() ? QStringLiteral("saved whole") : QStringLiteral("not saved, nothing left");
  QFile::remove(path);
  return true;
}

bool Soak::log_has(const QString &text) {
  const QString logs = client_.data_dir() + data_folder_name + QStringLiteral("/logs/");
  const QByteArray wanted = text.toUtf8();
  return read_all(logs + QStringLiteral("tessivo.log")).contains(wanted) ||
         read_all(logs + QStringLiteral("tessivo.log.1")).contains(wanted);
}

void Soak::check_nothing_lost(FaultRecord &record, int number) {
  // The worker's lines since the last fault: none out of order, none missing inside a document.
  const QJsonObject tally = workbench_->evaluate(QStringLiteral("window.__soak.tally()"), 5s).value.toObject();
  const int out_of_order = tally["out_of_order"].toInt(), gaps = tally["in_document_gaps"].toInt();
  if (out_of_order > out_of_order_ || gaps > in_document_gaps_)
    record.lost << QStringLiteral("worker lines: %1 out of order, %2 gaps inside a document")
                       .arg(out_of_order - out_of_order_)
                       .arg(gaps - in_document_gaps_);
  out_of_order_ = std::max(out_of_order_, out_of_order);
  in_document_gaps_ = std::max(in_document_gaps_, gaps);
  record.lost << missing_marks();
  record.lost << token_problems();
  record.lost << download_problems();
  // The log goes on: a line of the page's after the fault reaches the file.
  const QString line = QStringLiteral("soak: after fault %1").arg(number);
  workbench_->evaluate(QStringLiteral("window.__soak.log(%1)").arg(js_string(line)));
  if (!wait_until([&] { return log_has(line); }, 15s)) record.lost << QStringLiteral("the log stopped");
  // The engine's processes of dead windows and the ended helpers go: no more than with one
  // workbench up and the worker running.
  QStringList extra;
  const bool settled = wait_until(
      [&] {
        extra.clear();
        const TreeSample tree = sample_tree(pid_t(client_.pid()));
        for (auto it = tree.kinds.cbegin(); it != tree.kinds.cend(); ++it) {
          const int allowed = steady_kinds_.value(it.key()) + (it.key() == QLatin1String("xhs-login-helper") ? 1 : 0);
          if (it.value() > allowed) extra << QStringLiteral("%1 × %2").arg(it.value()).arg(it.key());
        }
        extra += tree.zombies;
        return extra.isEmpty();
      },
      30s);
  if (!settled) record.notes << QStringLiteral("left over after 30 s: %1").arg(extra.join(QStringLiteral(", ")));
}

// ---- the means ----------------------------------------------------------------------------------

// The renderer of the workbench page: of the processes the engine forks from its zygote, the one
// whose time moves while the page keeps its thread busy.
pid_t Soak::workbench_renderer() {
  const auto renderers = [&] {
    QHash<pid_t, double> found;
    const QList<TreeProcess> processes = tree_processes(pid_t(client_.pid()));
    QSet<pid_t> zygotes;
    for (const TreeProcess &process : processes)
      if (process.kind == QLatin1String("zygote")) zygotes.insert(process.pid);
    for (const TreeProcess &process : processes)
      if (process.kind == QLatin1String("zygote") && zygotes.contains(process.parent))
        found.insert(process.pid, process.cpu_ms);
    return found;
  };
  const QHash<pid_t, double> before = renderers();
  workbench_->evaluate(QStringLiteral("window.__soak.busy(600)"), 10s);
  const QHash<pid_t, double> after = renderers();
  pid_t busiest = 0;
  double most = 300;  // ms of the page's 600
  for (auto it = after.cbegin(); it != after.cend(); ++it) {
    const double used = it.value() - before.value(it.key(), it.value());
    if (used >= most) {
      most = used;
      busiest = it.key();
    }
  }
  return busiest;
}

pid_t Soak::helper_pid(const QString &argument, const QString &value) {
  for (const TreeProcess &process : tree_processes(pid_t(client_.pid()))) {
    const qsizetype at = process.argv.indexOf(argument);
    if (process.kind == QLatin1String("xhs-login-helper") && at >= 0 &&
        (value.isEmpty() || process.argv.value(at + 1) == value))
      return process.pid;
  }
  return 0;
}

bool Soak::fill_disk() {
  QFile filler(filler_);
  if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
  const QByteArray block(1 << 20, 'f');
  for (int i = 0; i < 4096; ++i)
    if (filler.write(block) != block.size()) break;
  // What is left below a block.
  const QByteArray small(4096, 'f');
  while (filler.write(small) == small.size()) {
  }
  filler.close();
  return QFileInfo(filler_).size() > 0;
}

void Soak::free_disk() {
  QFile::remove(filler_);
}

bool Soak::set_clock_offset(double seconds) {
  clock_offset_s_ = seconds;
  // Renamed into place, so that the library never reads half a line.
  QSaveFile file(faketime_file_);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write((seconds >= 0 ? "+" : "") + QByteArray::number(qint64(seconds)) + '\n');
  return file.commit();
}

// A lid that closes stops everything at once: the client, the engine's processes and the helpers.
void Soak::stop_tree(bool stop) {
  QList<pid_t> pids{pid_t(client_.pid())};
  for (const TreeProcess &process : tree_processes(pid_t(client_.pid()))) pids << process.pid;
  for (const pid_t pid : pids)
    if (pid > 0) ::kill(pid, stop ? SIGSTOP : SIGCONT);
}

// ---- the end ------------------------------------------------------------------------------------

// The worker of the fault soak writes for longer than the run takes: it is ended here, and every
// line it and those before it wrote has to have reached the page.
bool Soak::end_worker() {
  const int before = tally_last();
  wait_until([&] { return tally_last() > before; }, 30s);
  const pid_t worker = helper_pid(QStringLiteral("--worker"));
  if (worker > 0) ::kill(worker, SIGKILL);
  wait_until(
      [&] {
        const QJsonValue state = workbench_->evaluate(QStringLiteral("window.__soak.worker"), 2s).value;
        return state.isArray() && !state.toArray().at(0).toBool();
      },
      30s);
  // The helpers' own marks: every tenth chunk written, across all the workers of the run.
  int written = 0;
  for (const QByteArray &line : read_all(aux_.filePath(QStringLiteral("helper-log.jsonl"))).split('\n')) {
    const QJsonObject entry = QJsonDocument::fromJson(line).object();
    if (entry.contains(QStringLiteral("mark"))) written = std::max(written, entry["mark"].toString().toInt());
  }
  const int last = tally_last();
  if (last < written)
    return fail(QStringLiteral("the workers wrote up to line %1, the page has up to %2").arg(written).arg(last));
  worker_from_ = last + 1;
  return true;
}

// A normal end and a new start of the client in the same home: what was written before every
// fault is still there, the node token too.
bool Soak::restart_and_check(SoakFigures &figures) {
  workbench_.reset();
  startup_.reset();
  client_.send_signal(SIGTERM);
  const auto code = client_.wait_for_exit(30s);
  figures.restart =
      code ? QStringLiteral("ended with %1 on SIGTERM").arg(*code) : QStringLiteral("did not end on SIGTERM");
  if (code != 0) {
    // Where each thread of a client that would not end waits.
    if (client_.is_running())
      for (const QString &task :
           QDir(QStringLiteral("/proc/%1/task").arg(client_.pid())).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        std::fprintf(
            stderr, "soak: thread %s %s in %s\n", qPrintable(task),
            read_all(QStringLiteral("/proc/%1/task/%2/comm").arg(client_.pid()).arg(task)).trimmed().constData(),
            read_all(QStringLiteral("/proc/%1/task/%2/wchan").arg(client_.pid()).arg(task)).constData());
    std::fprintf(stderr, "soak: client output:\n%s\n", qPrintable(client_.diagnostics().right(3000)));
    return false;
  }
  if (!client_.start()) return false;
  startup_ = client_.wait_for_page([](const QUrl &url) { return url.toString() == startup_address; }, 30s);
  if (!startup_ || !try_open_workbench({}, 30s) || !wait_until([&] { return workbench_usable(); }, 30s)) {
    figures.restart += QStringLiteral("; the workbench did not come up again");
    return false;
  }
  figures.lost_after_restart << missing_marks() << token_problems() << download_problems();
  figures.restart += QStringLiteral("; started again, its workbench up");
  return true;
}

}  // namespace soak_run
