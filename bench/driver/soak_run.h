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
#include <vector>

#include "measure.h"
#include "soak.h"
#include "soak_display.h"
#include "soak_proc.h"
#include "soak_report.h"
#include "support/client_run.h"

namespace soak_run {

extern const QString workbench_title;
extern tessivo::test::ClientRun *live_client;

using tessivo::test::ClientRun;
using tessivo::test::DevToolsPage;
using tessivo::test::StandinService;

class Soak {
 public:
  Soak(const SoakCounts &counts, StandinService &service)
      : counts_(counts), service_(service), client_(QStringLiteral(BENCH_CLIENT)) {
    live_client = &client_;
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
  bool hide_show();
  bool load_failure();
  bool finish_worker();
  bool helpers_gone();

  SoakCounts counts_;
  StandinService &service_;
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
  int reloads_ = 0, logins_ = 0, readings_ = 0, hide_shows_ = 0, failures_ = 0;
  int login_successes_ = 0, login_errors_ = 0, tray_shows_ = 0, second_start_shows_ = 0;
};

}  // namespace soak_run
