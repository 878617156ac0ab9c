// The soak's one client process and the steps it is put through; soak.cpp drives the day,
// soak_steps.cpp holds the steps.
#pragma once

#include <QJsonObject>
#include <QMap>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <QTimer>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "measure.h"
#include "relay.h"
#include "soak.h"
#include "soak_display.h"
#include "soak_proc.h"
#include "soak_report.h"
#include "support/client_run.h"

namespace soak_run {

extern const QString workbench_title;
extern const QString startup_address;
extern tessivo::test::ClientRun *live_client;

using tessivo::test::ClientRun;
using tessivo::test::DevToolsPage;
using tessivo::test::StandinService;

class Soak {
 public:
  Soak(const SoakCounts &counts, StandinService &service, Relay &relay)
      : counts_(counts), service_(service), relay_(relay), client_(QStringLiteral(BENCH_CLIENT)) {
    live_client = &client_;
    if (counts_.faults.on) prepare_faults();
    prepare(client_);
    client_.set_env(QStringLiteral("XHS_STANDIN_HELPER_LOG"), aux_.filePath(QStringLiteral("helper-log.jsonl")));
  }
  ~Soak() {
    sampler_.stop();
    workbench_.reset();
    startup_.reset();
    client_.kill();
    live_client = nullptr;
    if (tray_host_.state() != QProcess::NotRunning) {
      tray_host_.kill();
      tray_host_.waitForFinished();
    }
    if (counts_.faults.on) end_faults();
  }

  SoakFigures run();

 private:
  // A run of the client in the soak's setting: the engine trusts the stand-in, the helper follows
  // the soak's plan.
  void prepare(ClientRun &run) {
    if (!qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
      run.unset_env(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    const QString trust_store = qEnvironmentVariable("BENCH_NSS_DB");
    if (!trust_store.isEmpty()) {
      QDir().mkpath(run.data_dir() + QStringLiteral("/.pki/nssdb"));
      for (const QString &name : QDir(trust_store).entryList(QDir::Files))
        QFile::copy(trust_store + u'/' + name, run.data_dir() + QStringLiteral("/.pki/nssdb/") + name);
    }
    run.set_env(QStringLiteral("XHS_STANDIN_HELPER_PLAN"), aux_.filePath(QStringLiteral("plan.json")));
    if (!faketime_file_.isEmpty()) {
      // The clock of the client's whole tree (the engine's processes and the helpers inherit it,
      // as they share the system's clock), the monotonic clock left alone: a clock set by time
      // sync or after a sleep moves the wall clock only.
      run.set_env(QStringLiteral("LD_PRELOAD"), faketime_library_);
      run.set_env(QStringLiteral("FAKETIME_TIMESTAMP_FILE"), faketime_file_);
      run.set_env(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("1"));
      run.set_env(QStringLiteral("FAKETIME_CACHE_DURATION"), QStringLiteral("1"));
    }
  }

  bool fail(const QString &what) {
    if (failure_.isEmpty()) failure_ = what;
    std::fprintf(stderr, "soak: %s\n", qPrintable(what));
    return false;
  }

  bool write_plan(const QJsonObject &login, const QJsonObject &read);
  bool start();
  bool start_worker();
  bool open_workbench_page(const QString &previous_target);
  void sample();
  // Pauses the steps for a quiet spell and takes the main process's memory at its end.
  void quiet_spell();
  bool wait_shown(const QString &title, bool shown);

  bool reload();
  bool login();
  bool reading();
  bool removal();
  bool hide_show();
  bool load_failure();
  bool finish_worker();
  bool helpers_gone();

  // The fault soak (soak_faults.cpp).
  enum class Fault {
    renderer_killed,
    renderer_hang,
    worker_crash,
    login_crash,
    service_gone,
    connection_cut,
    disk_full,
    clock_forward,
    clock_back,
    stopped
  };
  static QString fault_name(Fault fault);
  void prepare_faults();
  void end_faults();
  bool run_faults();
  bool workload_step();
  bool inject(Fault fault, FaultRecord &record, const QString &during = {});
  // An instant fault injected in the middle of a longer one, drawn from the seed.
  bool maybe_overlap(Fault outer, FaultRecord &outer_record);
  // Brings the workbench back as a user would (the startup page's retry) and checks that it
  // reports; the time from `from` when it does.
  bool recover(FaultRecord &record, Clock::time_point from, std::chrono::milliseconds within);
  // Connects to a workbench page other than `previous_target`: false when none comes within
  // `within`, or the client has ended.
  bool try_open_workbench(const QString &previous_target, std::chrono::milliseconds within);
  bool workbench_usable();
  // The worker runs, restarted by the page when a fault ended it; every call refreshes the token.
  bool ensure_worker(FaultRecord *record);
  // After a fault: storage, the node token, downloads and the log are whole; nothing is left over.
  void check_nothing_lost(FaultRecord &record, int number);
  // "ok" once the mark is in the page's storage, else why not.
  QString mark_storage(const QString &id);
  QStringList missing_marks();
  QStringList token_problems();
  QStringList download_problems();
  bool download(bool expect_saved, QString *outcome);
  bool log_has(const QString &text);
  pid_t workbench_renderer();
  pid_t helper_pid(const QString &argument, const QString &value = {});
  bool fill_disk();
  void free_disk();
  bool set_clock_offset(double seconds);
  void stop_tree(bool stop);
  bool end_worker();
  bool restart_and_check(SoakFigures &figures);
  QString state_dir() const;
  QString downloads_dir() const;
  int tally_last();
  void clear_startup_error();

  SoakCounts counts_;
  StandinService &service_;
  Relay &relay_;
  QTemporaryDir aux_;
  ClientRun client_;
  QProcess tray_host_;
  SoakDisplay display_;
  std::unique_ptr<DevToolsPage> startup_;
  std::unique_ptr<DevToolsPage> workbench_;
  QString workbench_target_;
  QTimer sampler_;
  Clock::time_point started_;
  double progress_ = 0;
  std::vector<SoakSample> samples_;
  std::vector<std::pair<double, double>> after_quiet_;
  Clock::time_point last_quiet_;
  QMap<QString, int> steady_kinds_;
  QString failure_;
  std::optional<QPoint> tray_icon_;
  int reloads_ = 0, logins_ = 0, readings_ = 0, removals_ = 0, hide_shows_ = 0, failures_ = 0;
  int login_successes_ = 0, login_errors_ = 0, tray_shows_ = 0, second_start_shows_ = 0;

  // The fault soak's state.
  int worker_from_ = 1;  // the number of a new worker's first line
  std::mt19937 random_;
  std::vector<FaultRecord> faults_;
  QStringList kept_marks_;  // storage written before a fault, which must stay
  int next_mark_ = 0;
  QString node_token_;  // the last token the client accepted
  int next_token_ = 0;
  int downloads_ = 0, worker_restarts_ = 0, marks_written_ = 0;
  int out_of_order_ = 0, in_document_gaps_ = 0;  // the page's tally after the last fault
  bool mounted_ = false;
  QString faketime_library_, faketime_file_;
  double clock_offset_s_ = 0;
  QString filler_;
  QString standin_page_;  // the soak page, configured again when the service comes back
};

}  // namespace soak_run
