#include "platform/web/engine_version.h"

#include <qtwebenginecoreglobal.h>

namespace tessivo::platform {

QString engine_chromium_version() {
  return QString::fromLatin1(qWebEngineChromiumVersion());
}

QString engine_description() {
  return QStringLiteral("Qt %1, Chromium %2").arg(QString::fromLatin1(qVersion()), engine_chromium_version());
}

}  // namespace tessivo::platform
