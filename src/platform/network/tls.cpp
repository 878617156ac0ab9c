/*
 * Reads an extra certificate authority from the program's resources and adds it once to Qt's
 * default TLS configuration, which the chain check then relies on.
 */
#include "platform/network/tls.h"

#include <QFile>
#include <QSslConfiguration>
#include <mutex>

#include "build_config.h"

namespace tessivo::platform {

QList<QSslCertificate> extra_certificate_authorities() {
  if constexpr (!build::has_extra_ca) return {};
  QFile file(QStringLiteral(":/tls/extra-ca.pem"));
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QSslCertificate::fromData(file.readAll(), QSsl::Pem);
}

void install_extra_certificate_authorities() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    const auto extra = extra_certificate_authorities();
    if (extra.isEmpty()) return;
    auto config = QSslConfiguration::defaultConfiguration();
    config.addCaCertificates(extra);
    // defaultConfiguration() returned a copy, so the added authority takes effect once the copy is
    // set back.
    QSslConfiguration::setDefaultConfiguration(config);
  });
}

bool chain_trusted_with_extra_authority(const QList<QSslCertificate> &chain, const QString &host) {
  // Both cases refuse before verify() runs, even where the platform store alone would accept the
  // chain.
  if (extra_certificate_authorities().isEmpty() || chain.isEmpty()) return false;
  install_extra_certificate_authorities();
  // verify() checks against the default configuration, which install_extra_certificate_authorities
  // has extended; without an extra authority nothing here ever accepts an error.
  return QSslCertificate::verify(chain, host).isEmpty();
}

}  // namespace tessivo::platform
