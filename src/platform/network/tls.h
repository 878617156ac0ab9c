// Trust of one extra certificate authority in development builds (the stand-in service's test
// authority). A release build is built without one and trusts the platform store alone.
#pragma once

#include <QList>
#include <QSslCertificate>
#include <QString>

namespace tessivo::platform {

// The extra authority compiled into this build, or an empty list.
QList<QSslCertificate> extra_certificate_authorities();

// Adds the extra authority, if any, to the default TLS configuration used by Qt Network; the
// first call does, from any thread, and later ones wait for it. Each user of Qt Network's TLS
// calls it first, on its own thread: taking the default configuration reads the system's store,
// which would otherwise hold up the main thread while the engine starts.
void install_extra_certificate_authorities();

// Whether the chain that a page's server presented verifies for the host against the platform
// store plus the extra authority. Used only to accept certificate errors in development builds.
bool chain_trusted_with_extra_authority(const QList<QSslCertificate> &chain, const QString &host);

}  // namespace tessivo::platform
