#include "platform/asset_origin.h"

namespace tessivo::platform {

QUrl asset_url(const QString &path) {
  QUrl url;
  url.setScheme(QString::fromLatin1(asset_scheme));
  url.setHost(QString::fromLatin1(asset_host));
  url.setPath(path);
  return url;
}

}  // namespace tessivo::platform
