#include "standin_service.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QTimer>

#include "wait_until.h"

#include <sys/prctl.h>
#include <csignal>

namespace tessivo::test {

StandinService::StandinService(QString script, QString ca_dir, quint16 port, quint16 proxy_port)
    : script_(std::move(script)), ca_dir_(std::move(ca_dir)), port_(port), proxy_port_(proxy_port) {
  ca_ = QSslCertificate::fromPath(ca_dir_ + QStringLiteral("/ca.pem"));
  // Its request log lines go to the test's own stderr, where ctest keeps them.
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

StandinService::~StandinService() {
  stop();
}

QString StandinService::origin() const {
  return QStringLiteral("https://localhost:%1").arg(port_);
}

bool StandinService::start(std::chrono::milliseconds timeout) {
  QStringList args{script_,
                   QStringLiteral("--cert"),
                   ca_dir_ + "/" + certificate_ + ".pem",
                   QStringLiteral("--key"),
                   ca_dir_ + "/" + certificate_ + ".key",
                   QStringLiteral("--port"),
                   QString::number(port_),
                   QStringLiteral("--quiet")};
  if (proxy_port_ != 0) args << QStringLiteral("--proxy-port") << QString::number(proxy_port_);
  // A test that dies (a failed fatal check) must not leave the service holding its port.
  process_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  process_.start(QStringLiteral("python3"), args);
  if (!process_.waitForStarted(5000)) return false;
  QByteArray seen;
  return wait_until(
      [&] {
        seen += process_.readAllStandardOutput();
        return seen.contains("READY");
      },
      timeout);
}

void StandinService::stop() {
  if (process_.state() == QProcess::NotRunning) return;
  process_.terminate();
  if (!process_.waitForFinished(3000)) {
    process_.kill();
    process_.waitForFinished(3000);
  }
}

bool StandinService::is_running() const {
  return process_.state() == QProcess::Running;
}

QString StandinService::output() {
  return QString::fromUtf8(process_.readAllStandardOutput() + process_.readAllStandardError());
}

QJsonValue StandinService::call(const QByteArray &method, const QString &path, const QByteArray &body) {
  QNetworkAccessManager client;
  client.setProxy(QNetworkProxy(QNetworkProxy::NoProxy));
  QNetworkRequest request(QUrl(origin() + path));
  auto ssl = QSslConfiguration::defaultConfiguration();
  ssl.setCaCertificates(ca_);
  request.setSslConfiguration(ssl);
  request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
  QNetworkReply *reply = client.sendCustomRequest(request, method, body);
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(5000, &loop, &QEventLoop::quit);
  loop.exec();
  if (!reply->isFinished() || reply->error() != QNetworkReply::NoError) {
    reply->abort();
    reply->deleteLater();
    return QJsonValue(QJsonValue::Undefined);
  }
  const QJsonDocument document = QJsonDocument::fromJson(reply->readAll());
  reply->deleteLater();
  return document.isArray() ? QJsonValue(document.array()) : QJsonValue(document.object());
}

bool StandinService::configure(const QJsonObject &sections) {
  return !call("POST", QStringLiteral("/__standin/config"), QJsonDocument(sections).toJson(QJsonDocument::Compact))
              .isUndefined();
}

bool StandinService::reset() {
  return !call("POST", QStringLiteral("/__standin/reset"), "{}").isUndefined();
}

QJsonArray StandinService::requests() {
  return call("GET", QStringLiteral("/__standin/requests")).toArray();
}

QStringList StandinService::paths() {
  QStringList paths;
  for (const QJsonValue &request : requests())
    if (request[QStringLiteral("method")].toString() == QLatin1String("GET"))
      paths << request[QStringLiteral("path")].toString();
  return paths;
}

}  // namespace tessivo::test
