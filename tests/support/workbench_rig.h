// The equipment of the tests that run the client against the stand-in service: the service, a
// recorder in place of the default browser, a client installed with its helper, and the client.
#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QTemporaryDir>
#include <memory>

#include "client_run.h"
#include "standin_service.h"

namespace tessivo::test {

// One step of a plan for the stand-in helper, e.g. step("sleep_ms", 100) (see its README).
inline QJsonObject step(const char *action, const QJsonValue &value) {
  return {{action, value}};
}

class WorkbenchRig {
 public:
  // A `proxy_port` other than 0 has the service listen there as its CONNECT proxy too.
  WorkbenchRig(QString client_binary, QString standin_script, QString ca_dir, quint16 port, QString helper,
               quint16 proxy_port = 0);

  bool start_service();
  StandinService &service() { return *service_; }
  QString origin() const { return service_->origin(); }

  // A fresh install of the client, its login helper beside it; `browsers` adds the optional
  // browser files folder. The client itself is not started.
  ClientRun &install(bool browsers = false);
  ClientRun &client() { return *client_; }
  QString install_dir() const { return install_.path(); }

  // Starts the installed client and waits for the startup page, and for a usable workbench
  // when `workbench` is set.
  bool start(bool workbench);
  DevToolsPage &startup() { return *startup_; }
  DevToolsPage &workbench() { return *workbench_; }

  // What the client handed to the default browser, in order.
  QStringList opened_in_browser() const;
  // The helper runs the client started, one JSON object each (see the stand-in helper's README).
  QList<QJsonObject> helper_log() const;
  // Writes what the helper's next runs do.
  bool plan(const QJsonObject &plan) const;

  void stop_client();

 private:
  QString client_binary_;
  QString helper_;
  QTemporaryDir fake_bin_;
  QTemporaryDir install_;
  std::unique_ptr<StandinService> service_;
  std::unique_ptr<ClientRun> client_;
  std::unique_ptr<DevToolsPage> startup_;
  std::unique_ptr<DevToolsPage> workbench_;
};

#ifdef TESSIVO_STANDIN_SCRIPT
// The rig of this build: its client, the stand-in service on the build's service port, the
// stand-in helper (the test target passes these in); with the service's proxy on `proxy_port`.
inline std::unique_ptr<WorkbenchRig> make_standin_rig(quint16 proxy_port = 0) {
  return std::make_unique<WorkbenchRig>(QStringLiteral(TESSIVO_CLIENT_PATH), QStringLiteral(TESSIVO_STANDIN_SCRIPT),
                                        QStringLiteral(TESSIVO_STANDIN_CA_DIR), TESSIVO_STANDIN_PORT,
                                        QStringLiteral(TESSIVO_HELPER_STANDIN), proxy_port);
}
#endif

}  // namespace tessivo::test
