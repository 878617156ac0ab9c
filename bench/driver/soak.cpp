#include "soak.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>

#include "measure.h"
#include "soak_display.h"
#include "soak_proc.h"
#include "soak_report.h"
#include "support/client_run.h"
#include "support/page_helpers.h"
#include "support/standin_service.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

namespace {

const QString workbench_title = QStringLiteral("Tessivo - 智能获客工作台");
const QString startup_address = QStringLiteral("tessivo://localhost/index.html");
const QString failed_load_message = QStringLiteral("页面资源或脚本未能正常加载，请重试。不会因此清除本机账号档案。");
const QString unavailable_message = QStringLiteral("服务正在升级或暂时不可用，请稍后重试。");
const QString ready_body =
    QStringLiteral(R"({"service":"tessivo-cloud","status":"ready","minimum_client_version":"1.0.21"})");
// The startup page's error box once its attempt has ended ("" while one runs).
const QString finished_attempt =
    QStringLiteral("document.getElementById('retry').disabled ? '' : document.getElementById('error').textContent");

ClientRun *live_client = nullptr;

QJsonObject ready_section(int status) {
  return {{"status", status}, {"body", ready_body}, {"headers", QJsonObject()},
          {"delay_ms", 0},    {"trickle_ms", 0},    {"mode", "normal"}};
}

enum class Kind { reload, login, reading, hide_show, load_failure };

// Every kind of step spread evenly over the run, so that their effects add up instead of each
// settling before the next begins.
std::vector<Kind> schedule(const SoakCounts &counts) {
  std::vector<std::pair<double, Kind>> placed;
  const auto spread = [&](int count, Kind kind) {
    for (int i = 0; i < count; ++i) placed.emplace_back((i + 0.5) / count, kind);
  };
  spread(counts.reloads, Kind::reload);
  spread(counts.logins, Kind::login);
  spread(counts.readings, Kind::reading);
  spread(counts.hide_show, Kind::hide_show);
  spread(counts.load_failures, Kind::load_failure);
  std::stable_sort(placed.begin(), placed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
  std::vector<Kind> kinds;
  for (const auto &[at, kind] : placed) kinds.push_back(kind);
  return kinds;
}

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
  QMap<QString, int> steady_kinds_;
  QString failure_;
  std::optional<QPoint> tray_icon_;
  int reloads_ = 0, logins_ = 0, readings_ = 0, hide_shows_ = 0, failures_ = 0;
  int login_successes_ = 0, login_errors_ = 0, tray_shows_ = 0, second_start_shows_ = 0;
};

bool Soak::write_plan(const QJsonObject &login, const QJsonObject &read) {
  // The worker writes its numbered lines in chunks with a pause after each, all day long.
  QJsonArray worker;
  for (int first = 1; first <= counts_.worker_lines; first += counts_.worker_chunk) {
    const int count = std::min(counts_.worker_chunk, counts_.worker_lines - first + 1);
    worker.append(step("flood", QJsonObject{{"stream", "out"},
                                            {"line", R"({"event":"worker_status","message":"n{n}"})"},
                                            {"count", count},
                                            {"number_from", first}}));
    worker.append(step("sleep_ms", qint64(counts_.worker_pause.count())));
  }
  QJsonObject plan{{"worker", worker}};
  if (!login.isEmpty()) plan.insert(QStringLiteral("login"), login.value(QStringLiteral("steps")));
  if (!read.isEmpty()) plan.insert(QStringLiteral("read"), read.value(QStringLiteral("steps")));
  // Written whole and renamed, so a helper starting now never reads half a plan.
  QSaveFile file(aux_.filePath(QStringLiteral("plan.json")));
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QJsonDocument(plan).toJson(QJsonDocument::Compact));
  return file.commit();
}

bool Soak::wait_shown(const QString &title, bool shown) {
  return wait_until([&] { return display_.shown(title) == shown; }, 15s);
}

// Connects to the workbench page that is not `previous_target` once it has had its ready report
// accepted: the client has run its whole load protocol for it.
bool Soak::open_workbench_page(const QString &previous_target) {
  // The client's own address of the service, which may reach it through a relay.
  const QString app = QStringLiteral("https://localhost:%1/app/").arg(BENCH_PORT);
  QJsonObject target;
  const bool found = wait_until(
      [&] {
        for (const QJsonValue &value : client_.targets()) {
          const QJsonObject candidate = value.toObject();
          if (candidate["type"].toString() == QLatin1String("page") && candidate["url"].toString().startsWith(app) &&
              candidate["id"].toString() != previous_target) {
            target = candidate;
            return true;
          }
        }
        return !client_.is_running();
      },
      30s);
  if (!found || target.isEmpty()) return fail(QStringLiteral("no new workbench page"));
  workbench_.reset();
  workbench_ = DevToolsPage::open(QUrl(target["webSocketDebuggerUrl"].toString()), 10s);
  if (!workbench_) return fail(QStringLiteral("could not connect to the workbench page"));
  workbench_target_ = target["id"].toString();
  QString report;
  if (!wait_until(
          [&] {
            return (report = text_of(*workbench_, QStringLiteral("window.__soak && window.__soak.report"))) ==
                   QLatin1String("ready:ok");
          },
          30s))
    return fail(QStringLiteral("the workbench page's ready report was not accepted (%1)").arg(report));
  return wait_shown(workbench_title, true) || fail(QStringLiteral("the workbench window did not come up"));
}

bool Soak::start() {
  // Closing a window hides it to the notification area only when there is one.
  tray_host_.start(QStringLiteral("trayer"),
                   {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                    QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"),
                    QStringLiteral("200"), QStringLiteral("--height"), QStringLiteral("32")});
  if (!tray_host_.waitForStarted(5000)) return fail(QStringLiteral("no tray host (trayer) to hide the windows to"));
  if (!display_.ok()) return fail(QStringLiteral("no X display"));
  QFile page(QStringLiteral(BENCH_SOAK_PAGE));
  if (!page.open(QIODevice::ReadOnly)) return fail(QStringLiteral("the soak page is missing"));
  if (!service_.reset() ||
      !service_.configure(
          {{"pages", QJsonObject{{"/app/", QJsonObject{{"html", QString::fromUtf8(page.readAll())}}}}}}))
    return fail(QStringLiteral("the stand-in service did not take the soak page"));
  if (!write_plan({}, {})) return fail(QStringLiteral("could not write the helper's plan"));
  if (!client_.start()) return fail(QStringLiteral("the client did not start"));
  startup_ = client_.wait_for_page([](const QUrl &url) { return url.toString() == startup_address; }, 30s);
  if (!startup_) return fail(QStringLiteral("no startup page"));
  if (!open_workbench_page({})) return false;
  // What the engine keeps running for the startup page and one workbench: the steady set.
  steady_kinds_ = sample_tree(pid_t(client_.pid())).kinds;
  return true;
}

bool Soak::start_worker() {
  // The worker is started by the workbench page, as the service's page does.
  const QString started =
      invoke(*workbench_, QStringLiteral("start_local_worker"), QStringLiteral("{nodeToken: 'soak-node-token-0001'}"));
  if (started != QLatin1String("ok:\"started\"")) return fail(QStringLiteral("the worker did not start: ") + started);
  return true;
}

void Soak::sample() {
  const TreeSample tree = sample_tree(pid_t(client_.pid()));
  samples_.push_back({.seconds = ms_since(started_) / 1000.0, .progress = progress_, .tree = tree});
}

bool Soak::reload() {
  ++reloads_;
  workbench_->evaluate(QStringLiteral("window.__soakBefore = true"));
  if (!workbench_->call(QStringLiteral("Page.reload")).ok()) return fail(QStringLiteral("reload refused"));
  // The new document has answered the load protocol and the client accepted its report.
  QString report;
  const bool back = wait_until(
      [&] {
        report =
            workbench_
                ->evaluate(QStringLiteral("window.__soakBefore ? 'old' : window.__soak && window.__soak.report"), 5s)
                .value.toString();
        return report == QLatin1String("ready:ok");
      },
      30s);
  if (!back) return fail(QStringLiteral("a reload did not come back usable (%1)").arg(report));
  return display_.shown(workbench_title) || fail(QStringLiteral("the workbench window went away on a reload"));
}

bool Soak::login() {
  // Success and the ways a login fails, in turn.
  const int n = logins_++;
  QJsonArray steps;
  bool success = false;
  switch (n % 4) {
    case 0:
    case 2:
      success = true;
      steps = {step("event", QJsonObject{{"event", "ready"}, {"message", "scan"}}),
               step("event", QJsonObject{{"event", "success"},
                                         {"local_profile_id", QStringLiteral("p-%1x").arg(n, 4, 10, QLatin1Char('0'))},
                                         {"account_name", "soak"},
                                         {"red_id", QString::number(n)}})};
      break;
    case 1:
      steps = {step("event", QJsonObject{{"event", "error"}, {"message", "二维码已过期"}}), step("exit", 1)};
      break;
    default:
      steps = {step("err", "browser failed"), step("exit", 1)};
  }
  if (!write_plan({{"steps", steps}}, {})) return fail(QStringLiteral("could not write the helper's plan"));
  const QString answer = invoke(*workbench_, QStringLiteral("start_camoufox_login"));
  if (!answer.startsWith(QLatin1String("ok:\"login-"))) return fail(QStringLiteral("a login did not start: ") + answer);
  const QString task = answer.mid(4).chopped(1);
  const QString outcome_script = QStringLiteral("(window.__soak.logins[%1] || [''])[0]").arg(js_string(task));
  QString outcome;
  if (!wait_until(
          [&] {
            outcome = text_of(*workbench_, outcome_script);
            return outcome == QLatin1String("Success") || outcome == QLatin1String("Error");
          },
          20s))
    return fail(QStringLiteral("login %1 ended with no outcome (%2)").arg(task, outcome));
  if ((outcome == QLatin1String("Success")) != success)
    return fail(QStringLiteral("login %1 ended with %2").arg(task, outcome));
  ++(success ? login_successes_ : login_errors_);
  return true;
}

bool Soak::reading() {
  const int n = readings_++;
  const QString reference =
      QStringLiteral(R"({"event":"reference","reference":{"title":"post-%1","likes":%1}})").arg(n);
  const QJsonArray steps{step("event", QJsonObject{{"event", "progress"}, {"message", "m"}}), step("out", reference)};
  if (!write_plan({}, {{"steps", steps}})) return fail(QStringLiteral("could not write the helper's plan"));
  const QString answer =
      invoke(*workbench_, QStringLiteral("read_local_reference"),
             QStringLiteral("{referenceText: 'https://xhslink.com/a/%1', localProfileId: 'abc_12xy'}").arg(n));
  const QString expected = QStringLiteral(R"(ok:{"title":"post-%1","likes":%1})").arg(n);
  return answer == expected || fail(QStringLiteral("post reading %1 answered %2").arg(n).arg(answer));
}

bool Soak::hide_show() {
  const int n = hide_shows_++;
  if (!display_.ask_to_close(workbench_title))
    return fail(QStringLiteral("the workbench window was not there to close"));
  if (!wait_shown(workbench_title, false)) return fail(QStringLiteral("closing did not hide the workbench window"));
  if (n % 2 == 0) {
    // A left click on the tray icon brings the client back. The icon stays where the tray host
    // put it, so it is looked for once.
    if (!tray_icon_) {
      wait_until(
          [&] {
            if (const QList<QRect> icons = tray_icons(); !icons.isEmpty()) tray_icon_ = icons.last().center();
            return tray_icon_.has_value();
          },
          10s);
      if (!tray_icon_) return fail(QStringLiteral("no tray icon"));
    }
    xdotool({QStringLiteral("mousemove"), QString::number(tray_icon_->x()), QString::number(tray_icon_->y()),
             QStringLiteral("click"), QStringLiteral("1")});
    ++tray_shows_;
  } else {
    // So does starting it again: the second copy hands over to the running one and ends.
    ClientRun second(QStringLiteral(BENCH_CLIENT), {}, client_.data_dir());
    prepare(second);
    if (!second.start()) return fail(QStringLiteral("a second start did not launch"));
    const auto code = second.wait_for_exit(30s);
    if (code != 0) return fail(QStringLiteral("a second start ended with %1").arg(code.value_or(-1000)));
    ++second_start_shows_;
  }
  return wait_shown(workbench_title, true) || fail(QStringLiteral("the workbench window did not come back"));
}

bool Soak::load_failure() {
  const int n = failures_++;
  // The workbench fails its next load: the client hides it and the startup page shows why.
  startup_->evaluate(QStringLiteral("document.getElementById('error').textContent = ''"));
  if (!service_.configure({{"workbench", QJsonObject{{"report", "failed"}}}}))
    return fail(QStringLiteral("the stand-in did not take the failing load"));
  workbench_->evaluate(QStringLiteral("window.__soakBefore = true"));
  if (!workbench_->call(QStringLiteral("Page.reload")).ok()) return fail(QStringLiteral("reload refused"));
  QString text;
  if (!wait_until([&] { return (text = text_of(*startup_, finished_attempt)) == failed_load_message; }, 30s))
    return fail(QStringLiteral("the startup page did not show the failed load (%1)").arg(text));
  if (!wait_shown(workbench_title, false)) return fail(QStringLiteral("the failed workbench stayed on screen"));
  // Every other time the service is not ready for the first retry either.
  const auto retry = [&](const QString &expected) {
    startup_->evaluate(QStringLiteral("document.getElementById('error').textContent = ''"));
    startup_->evaluate(QStringLiteral("document.getElementById('retry').click()"));
    return wait_until([&] { return (text = text_of(*startup_, finished_attempt)) == expected; }, 30s);
  };
  if (n % 2 == 1) {
    if (!service_.configure({{"ready", ready_section(503)}}))
      return fail(QStringLiteral("the stand-in did not take the failing check"));
    if (!retry(unavailable_message))
      return fail(QStringLiteral("the startup page did not show the failed check (%1)").arg(text));
  }
  if (!service_.configure({{"ready", ready_section(200)}, {"workbench", QJsonObject{{"report", "ready"}}}}))
    return fail(QStringLiteral("the stand-in did not take the mended service"));
  startup_->evaluate(QStringLiteral("document.getElementById('retry').click()"));
  return open_workbench_page(workbench_target_);
}

// The worker has written its last line and the page has it; the worker then ends on its own.
bool Soak::finish_worker() {
  const auto last = [&] {
    return workbench_->evaluate(QStringLiteral("window.__soak.tally().last"), 5s).value.toInt();
  };
  int seen = last();
  // Judged by progress, not by a total time: each wait must see more lines arrive.
  while (seen < counts_.worker_lines) {
    int now = seen;
    if (!wait_until([&] { return (now = last()) > seen; }, 60s))
      return fail(QStringLiteral("the worker's lines stopped at %1 of %2").arg(seen).arg(counts_.worker_lines));
    seen = now;
  }
  return true;
}

// Every helper the client started has ended (the worker included) and has been collected.
bool Soak::helpers_gone() {
  return wait_until(
      [&] {
        const TreeSample tree = sample_tree(pid_t(client_.pid()));
        for (auto it = tree.kinds.cbegin(); it != tree.kinds.cend(); ++it)
          if (it.value() > steady_kinds_.value(it.key())) return false;
        return tree.zombies.isEmpty();
      },
      30s);
}

SoakFigures Soak::run() {
  SoakFigures figures;
  started_ = Clock::now();
  if (start() && start_worker()) {
    sample();
    QObject::connect(&sampler_, &QTimer::timeout, [this] { sample(); });
    sampler_.start(int(counts_.sample_every.count()));

    const std::vector<Kind> steps = schedule(counts_);
    const std::map<Kind, std::function<bool()>> actions{{Kind::reload, [this] { return reload(); }},
                                                        {Kind::login, [this] { return login(); }},
                                                        {Kind::reading, [this] { return reading(); }},
                                                        {Kind::hide_show, [this] { return hide_show(); }},
                                                        {Kind::load_failure, [this] { return load_failure(); }}};
    bool ok = true;
    for (size_t i = 0; i < steps.size() && ok; ++i) {
      ok = actions.at(steps[i])();
      progress_ = double(i + 1) / double(steps.size());
      if ((i + 1) % std::max<size_t>(1, steps.size() / 20) == 0)
        std::fprintf(stderr, "soak: %zu/%zu steps, %.0f s\n", i + 1, steps.size(), ms_since(started_) / 1000.0);
    }
    figures.reached_end = ok && finish_worker();
    if (figures.reached_end && !helpers_gone()) {
      const TreeSample tree = sample_tree(pid_t(client_.pid()));
      QStringList extra;
      for (auto it = tree.kinds.cbegin(); it != tree.kinds.cend(); ++it)
        if (it.value() > steady_kinds_.value(it.key()))
          extra << QStringLiteral("%1 × %2 (steady: %3)")
                       .arg(it.value())
                       .arg(it.key())
                       .arg(steady_kinds_.value(it.key()));
      figures.leftovers = extra + tree.zombies;
    }
    figures.tally =
        workbench_ ? workbench_->evaluate(QStringLiteral("window.__soak.tally()")).value.toObject() : QJsonObject();
    // A few samples of the settled end.
    progress_ = 1;
    const int last_samples = 3;
    const size_t before = samples_.size();
    wait_until([&] { return samples_.size() >= before + last_samples || !client_.is_running(); }, 30s);
    sampler_.stop();
  }
  if (!client_.is_running() && failure_.isEmpty()) fail(QStringLiteral("the client ended during the soak"));
  if (!failure_.isEmpty()) {
    std::fprintf(stderr, "soak: client output:\n%s\n", qPrintable(client_.diagnostics().right(3000)));
  }
  figures.failure = failure_;
  figures.samples = samples_;
  figures.steady_kinds = steady_kinds_;
  figures.counts = counts_;
  figures.done = {{QStringLiteral("reloads"), reloads_},
                  {QStringLiteral("logins"), logins_},
                  {QStringLiteral("logins that succeeded"), login_successes_},
                  {QStringLiteral("logins that failed"), login_errors_},
                  {QStringLiteral("post readings"), readings_},
                  {QStringLiteral("hide and show"), hide_shows_},
                  {QStringLiteral("shown from the tray"), tray_shows_},
                  {QStringLiteral("shown by a second start"), second_start_shows_},
                  {QStringLiteral("load failures and retries"), failures_}};
  figures.seconds = ms_since(started_) / 1000.0;
  return figures;
}

}  // namespace

SoakCounts soak_counts(bool quick) {
  SoakCounts counts;
  if (!quick) return counts;
  counts.worker_lines = 10000;
  counts.worker_chunk = 100;
  counts.worker_pause = 60ms;
  counts.reloads = 5;
  counts.logins = 2;
  counts.readings = 2;
  counts.hide_show = 5;
  counts.load_failures = 1;
  counts.sample_every = 1000ms;
  counts.judge_growth = false;
  return counts;
}

void kill_soak_run() {
  if (live_client) live_client->kill();
}

int run_soak(const SoakCounts &counts, StandinService &service, const QString &markdown, const QString &svg) {
  SoakFigures figures;
  {
    Soak soak(counts, service);
    figures = soak.run();
  }
  service.reset();
  return report_soak(figures, markdown, svg);
}
