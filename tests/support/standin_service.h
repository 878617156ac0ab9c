// Runs the stand-in service (tools/standin-service) on loopback for a test and drives its control API.
#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QString>

#include <chrono>

namespace tessivo::test {

class StandinService {
 public:
  // `script` is standin_service.py, `ca_dir` holds ca.pem, server.pem and server.key.
  StandinService(QString script, QString ca_dir, quint16 port, quint16 proxy_port = 0);
  ~StandinService();
  StandinService(const StandinService &) = delete;
  StandinService &operator=(const StandinService &) = delete;

  // Serves with another certificate from the same folder (e.g. "wronghost" for wronghost.pem/.key).
  void use_certificate(const QString &name) { certificate_ = name; }
  bool start(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  void stop();
  bool is_running() const;

  // Merges the sections into the service's configuration ("ready", "workbench").
  bool configure(const QJsonObject &sections);
  bool reset();
  // Every request the service received, oldest first: {method, path, time, accept_language}.
  QJsonArray requests();
  // The paths of the GET requests among them.
  QStringList paths();

  quint16 port() const { return port_; }
  QString origin() const;
  QString output();

 private:
  QJsonValue call(const QByteArray &method, const QString &path, const QByteArray &body = {});

  QString script_;
  QString ca_dir_;
  quint16 port_;
  quint16 proxy_port_;
  QString certificate_ = QStringLiteral("server");
  QProcess process_;
  QList<QSslCertificate> ca_;
};

}  // namespace tessivo::test
