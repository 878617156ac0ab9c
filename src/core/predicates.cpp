#include "core/predicates.h"

#include <QStringDecoder>
#include <array>
#include <atomic>

#include "build_config.h"
#include "core/logging.h"
#include "platform/asset_origin.h"

namespace tessivo::core {

namespace {

bool has_credentials(const QUrl &url) {
  return !url.userName().isEmpty() || !url.password().isEmpty();
}

}  // namespace

bool is_local_startup_page(const QUrl &url) {
  if (!url.isValid() || url.scheme() != QLatin1String(platform::asset_scheme)) return false;
  if (url.host(QUrl::FullyEncoded) != QLatin1String(platform::asset_host)) return false;
  const QString path = url.path(QUrl::FullyEncoded);
  if (!path.isEmpty() && path != QLatin1String("/") && path != QLatin1String("/index.html")) return false;
  return !has_credentials(url);
}

bool is_service_origin(const QUrl &url) {
  if (!url.isValid() || url.scheme() != QLatin1String("https")) return false;
  const QByteArrayView host(build::service_host.data(), qsizetype(build::service_host.size()));
  if (url.host(QUrl::FullyEncoded) != QLatin1String(host)) return false;
  if (url.port(443) != build::service_port) return false;
  return !has_credentials(url);
}

std::optional<QString> acceptance_scenario() {
  static constexpr std::array<const char *, 4> scenarios = {"bootstrap", "offline", "retry", "load-timeout"};
  if (!qEnvironmentVariableIsSet("XHS_DESKTOP_SMOKE_SCENARIO")) return std::nullopt;
  const QByteArray raw = qgetenv("XHS_DESKTOP_SMOKE_SCENARIO");
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  const QString value = decoder.decode(raw);
  if (!decoder.hasError())
    for (const char *scenario : scenarios)
      if (value == QLatin1String(scenario)) return value;
  // Once: the scenario is asked for at every call of an account command.
  static std::atomic<bool> told{false};
  if (core_log().isDebugEnabled() && !told.exchange(true))
    qCDebug(core_log).noquote() << "XHS_DESKTOP_SMOKE_SCENARIO"
                                << (decoder.hasError() ? QStringLiteral("(not UTF-8)") : value)
                                << "names no acceptance scenario: the client runs as usual";
  return std::nullopt;
}

QString serialize(const QUrl &address) {
  return address.toString(QUrl::FullyEncoded);
}

bool same_address(const QUrl &a, const QUrl &b) {
  return serialize(a) == serialize(b);
}

bool only_fragment_changed(const QUrl &from, const QUrl &to) {
  return from.isValid() && to.hasFragment() && !same_address(from, to) &&
         same_address(from.adjusted(QUrl::RemoveFragment), to.adjusted(QUrl::RemoveFragment));
}

QUrl service_url(const QString &path) {
  return QUrl(QString::fromUtf8(build::service_origin.data(), qsizetype(build::service_origin.size())) + path,
              QUrl::StrictMode);
}

}  // namespace tessivo::core
