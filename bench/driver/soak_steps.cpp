#include "soak_run.h"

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

namespace soak_run {

namespace {

const QString failed_load_message = QStringLiteral("页面资源或脚本未能正常加载，请重试。不会因此清除本机账号档案。");
const QString unavailable_message = QStringLiteral("服务正在升级或暂时不可用，请稍后重试。");
const QString ready_body =
    QStringLiteral(R"({"service":"tessivo-cloud","status":"ready","minimum_client_version":"1.0.21"})");
// The startup page's error box once its attempt has ended ("" while one runs).
const QString finished_attempt =
    QStringLiteral("document.getElementById('retry').disabled ? '' : document.getElementById('error').textContent");

QJsonObject ready_section(int status) {
  return {{"status", status}, {"body", ready_body}, {"headers", QJsonObject()},
          {"delay_ms", 0},    {"trickle_ms", 0},    {"mode", "normal"}};
}

}  // namespace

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

bool Soak::removal() {
  // Through the helper, with its plan's default removal: the profile's folder is the helper's.
  const int n = removals_++;
  const QString answer = invoke(*workbench_, QStringLiteral("delete_local_account_profile"),
                                QStringLiteral("{localProfileId: 'soak-profile-%1'}").arg(n));
  return answer.startsWith(QLatin1String("ok:")) || fail(QStringLiteral("removal %1 answered %2").arg(n).arg(answer));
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

}  // namespace soak_run
