// The build's service, answering its ready document on loopback over TLS, so that open_workbench
// gets past its readiness check in a test without the stand-in service.
#pragma once

#include <QSemaphore>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <memory>

#include <sys/socket.h>

#include "build_config.h"

namespace tessivo::test {

class ReadyService {
 public:
  // Empty once it listens on the build's service origin (which must be on this machine), else why not.
  QString start() {
    const QSslCertificate certificate(QByteArray(certificate_pem), QSsl::Pem);
    const QSslKey key(QByteArray(key_pem), QSsl::Ec);
    if (certificate.isNull() || key.isNull()) return QStringLiteral("the test certificate is unreadable");

    // Trusted by this process alone, as the build's extra authority is by the client.
    auto trusted = QSslConfiguration::defaultConfiguration();
    trusted.addCaCertificate(certificate);
    QSslConfiguration::setDefaultConfiguration(trusted);

    auto served = QSslConfiguration::defaultConfiguration();
    served.setLocalCertificate(certificate);
    served.setPrivateKey(key);
    server_.setSslConfiguration(served);
    // A connection is pending once its handshake is done, which newConnection does not wait for.
    QObject::connect(&server_, &QTcpServer::pendingConnectionAvailable, &server_, [this] {
      while (auto *socket = qobject_cast<QSslSocket *>(server_.nextPendingConnection()))
        answer(socket, answered_, requests_, login_, reset_);
    });
    if (!server_.listen(QHostAddress::LocalHost, quint16(build::service_port))) return server_.errorString();
    return {};
  }

  // Ready documents sent so far.
  int answered() const { return *answered_; }

  // From now on a request without this user and password gets a 401 that asks for them (Basic,
  // realm "Tessivo gateway"), as a gateway in front of the service would.
  void require_login(const QString &user, const QString &password) {
    *login_ = "Basic " + (user + u':' + password).toUtf8().toBase64();
  }

  // From now on every request is answered by resetting its connection (a TCP RST), as a
  // middlebox that drops the service does.
  void reset_connections() { *reset_ = true; }

  // From any thread: waits until the next request has arrived (true), at most `timeout_ms`.
  bool wait_for_request(int timeout_ms) { return requests_->tryAcquire(1, timeout_ms); }

 private:
  // One request, one ready document, then the connection ends.
  static void answer(QSslSocket *socket, std::shared_ptr<int> answered, std::shared_ptr<QSemaphore> requests,
                     std::shared_ptr<QByteArray> login, std::shared_ptr<bool> reset) {
    auto request = std::make_shared<QByteArray>();
    QObject::connect(socket, &QSslSocket::disconnected, socket, &QObject::deleteLater);
    const auto read = [socket, request, answered, requests, login, reset] {
      *request += socket->readAll();
      if (!request->contains("\r\n\r\n")) return;
      // Header names are not case-sensitive, and Qt 6.8 sends them in lower case.
      const bool logged_in =
          login->isEmpty() || request->toLower().contains("\r\nauthorization: " + login->toLower() + "\r\n");
      request->clear();
      requests->release();
      if (*reset) {
        // A linger of zero makes the close a reset.
        const linger at_once{1, 0};
        ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &at_once, sizeof at_once);
        socket->abort();
        socket->deleteLater();
        return;
      }
      if (!logged_in) {
        const QByteArray refusal = "<h1>401</h1>";
        socket->write(
            "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"Tessivo gateway\"\r\n"
            "Content-Type: text/html\r\nConnection: close\r\nContent-Length: " +
            QByteArray::number(refusal.size()) + "\r\n\r\n" + refusal);
        socket->disconnectFromHost();
        return;
      }
      const QByteArray body = R"({"service":"tessivo-cloud","status":"ready","minimum_client_version":"1.0.21"})";
      ++*answered;
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                    QByteArray::number(body.size()) + "\r\n\r\n" + body);
      socket->disconnectFromHost();
    };
    QObject::connect(socket, &QSslSocket::readyRead, socket, read);
    // The request may have come with the end of the handshake, before anyone listened.
    if (socket->bytesAvailable() > 0) read();
  }

  // A self-signed P-256 certificate for localhost and 127.0.0.1, valid from 2000 to 2100, and its
  // key: made once for these tests (a process started here would trouble ThreadSanitizer) and
  // trusted nowhere else.
  static constexpr char certificate_pem[] = R"(-----BEGIN CERTIFICATE-----
MIIBZzCCAQ2gAwIBAgIBATAKBggqhkjOPQQDAjAUMRIwEAYDVQQDDAlsb2NhbGhv
c3QwIBcNMDAwMTAxMDAwMDAwWhgPMjEwMDAxMDEwMDAwMDBaMBQxEjAQBgNVBAMM
CWxvY2FsaG9zdDBZMBMGByqGSM49AgEGCCqGSM49AwEHA0IABMTJwEdTaj97JSQv
WccVLyNwTIiMS/AV2cNnac45wMYx8VdrKpYehC657Itow5YMuAJM2ojd0dHdWTaY
ymn+68yjTjBMMA8GA1UdEwEB/wQFMAMBAf8wGgYDVR0RBBMwEYIJbG9jYWxob3N0
hwR/AAABMB0GA1UdDgQWBBSzQUzSrV3AfID0tqfHnzn2Wrh5+zAKBggqhkjOPQQD
AgNIADBFAiEA0bstDlSFhHghk/8Z9qi4BQ93yEoY9kC84B5xUgS2gpsCIDE1TpoY
OBjOsndICYlItgwjZobuJIUqrKXrJyoUr1Qy
-----END CERTIFICATE-----
)";
  static constexpr char key_pem[] = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgrFKpuLcjnjH2wpuY
Mv5E3eVjNVgHsf8/B3XXrXs6GbWhRANCAATEycBHU2o/eyUkL1nHFS8jcEyIjEvw
FdnDZ2nOOcDGMfFXayqWHoQuueyLaMOWDLgCTNqI3dHR3Vk2mMpp/uvM
-----END PRIVATE KEY-----
)";

  QSslServer server_;
  std::shared_ptr<int> answered_ = std::make_shared<int>(0);
  std::shared_ptr<QSemaphore> requests_ = std::make_shared<QSemaphore>();
  std::shared_ptr<QByteArray> login_ = std::make_shared<QByteArray>();
  std::shared_ptr<bool> reset_ = std::make_shared<bool>(false);
};

}  // namespace tessivo::test
