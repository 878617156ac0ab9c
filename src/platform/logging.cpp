#include "platform/logging.h"

namespace tessivo::platform {

Q_LOGGING_CATEGORY(platform_log, "tessivo.platform", QtInfoMsg)

QString logged_address(const QUrl &address) {
  if (address.isEmpty()) return QStringLiteral("(no address)");
  if (!address.isValid()) return QStringLiteral("(not an address)");
  const QString scheme = address.scheme();
  // Their path names a place (a page of about:, the origin and id of a blob:); another address
  // without a host carries its content there.
  const bool path_is_a_place = !address.host().isEmpty() || scheme == QLatin1String("about") ||
                               scheme == QLatin1String("blob") || scheme == QLatin1String("file");
  if (!path_is_a_place) return scheme + QStringLiteral(":…");
  QString shown =
      address.adjusted(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment).toString(QUrl::FullyEncoded);
  if (address.hasQuery()) shown += QStringLiteral("?…");
  if (address.hasFragment()) shown += QStringLiteral("#…");
  return shown;
}

QString logged_address(const std::optional<QUrl> &address) {
  return address ? logged_address(*address) : QStringLiteral("(no address)");
}

}  // namespace tessivo::platform
