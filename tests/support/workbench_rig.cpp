#include "workbench_rig.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

#include "wait_until.h"

namespace tessivo::test {

using namespace std::chrono_literals;

WorkbenchRig::WorkbenchRig(QString client_binary, QString standin_script, QString ca_dir, quint16 port, QString helper,
                           quint16 proxy_port)
    : client_binary_(std::move(client_binary)),
      helper_(std::move(helper)),
      service_(std::make_unique<StandinService>(std::move(standin_script), std::move(ca_dir), port, proxy_port)) {
  QFile recorder(fake_bin_.filePath(QStringLiteral("xdg-open")));
  if (recorder.open(QIODevice::WriteOnly)) {
    recorder.write(
        QStringLiteral("#!/bin/sh\nprintf '%s\\n' \"$1\" >> '%1/opened.txt'\n").arg(fake_bin_.path()).toUtf8());
    recorder.close();
    recorder.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }
}

bool WorkbenchRig::start_service() {
  return service_->start();
}

ClientRun &WorkbenchRig::install(bool browsers) {
  stop_client();
  QDir root(install_.path());
  root.removeRecursively();
  QDir().mkpath(install_.filePath(QStringLiteral("resources/login-helper")));
  QFile::copy(client_binary_, install_.filePath(QStringLiteral("tessivo")));
  QFile::link(helper_, install_.filePath(QStringLiteral("resources/login-helper/xhs-login-helper")));
  if (browsers) QDir().mkpath(install_.filePath(QStringLiteral("resources/camoufox/browsers")));
  client_ = std::make_unique<ClientRun>(install_.filePath(QStringLiteral("tessivo")));
  client_->set_env(QStringLiteral("PATH"), fake_bin_.path() + ":" + qEnvironmentVariable("PATH"));
  client_->set_env(QStringLiteral("XHS_STANDIN_HELPER_PLAN"), fake_bin_.filePath(QStringLiteral("plan.json")));
  client_->set_env(QStringLiteral("XHS_STANDIN_HELPER_LOG"), fake_bin_.filePath(QStringLiteral("helper-log.jsonl")));
  QFile::remove(fake_bin_.filePath(QStringLiteral("opened.txt")));
  QFile::remove(fake_bin_.filePath(QStringLiteral("helper-log.jsonl")));
  QFile::remove(fake_bin_.filePath(QStringLiteral("plan.json")));
  return *client_;
}

bool WorkbenchRig::start(bool workbench) {
  if (!client_) install();
  if (!client_->start()) return false;
  startup_ = client_->wait_for_page(
      [](const QUrl &url) { return url.toString() == QLatin1String("tessivo://localhost/index.html"); });
  if (!startup_) return false;
  if (!workbench) return true;
  const QString app = origin() + QStringLiteral("/app/");
  workbench_ = client_->wait_for_page([app](const QUrl &url) { return url.toString().startsWith(app); });
  if (!workbench_) return false;
  return wait_until(
      [this] {
        return workbench_->evaluate(QStringLiteral("window.__demo && window.__demo.reportResult")).value.toString() ==
               QLatin1String("ok");
      },
      20s);
}

void WorkbenchRig::stop_client() {
  startup_.reset();
  workbench_.reset();
  client_.reset();
}

QStringList WorkbenchRig::opened_in_browser() const {
  QFile log(fake_bin_.filePath(QStringLiteral("opened.txt")));
  if (!log.open(QIODevice::ReadOnly)) return {};
  return QString::fromUtf8(log.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

QList<QJsonObject> WorkbenchRig::helper_log() const {
  QFile log(fake_bin_.filePath(QStringLiteral("helper-log.jsonl")));
  QList<QJsonObject> lines;
  if (!log.open(QIODevice::ReadOnly)) return lines;
  for (const QByteArray &line : log.readAll().split('\n'))
    if (!line.isEmpty()) lines << QJsonDocument::fromJson(line).object();
  return lines;
}

bool WorkbenchRig::plan(const QJsonObject &plan) const {
  QSaveFile file(fake_bin_.filePath(QStringLiteral("plan.json")));
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QJsonDocument(plan).toJson(QJsonDocument::Compact));
  return file.commit();
}

}  // namespace tessivo::test
