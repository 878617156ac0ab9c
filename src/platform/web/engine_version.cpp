#include "platform/web/engine_version.h"

#include <qtwebenginecoreglobal.h>

namespace tessivo::platform {

QString engine_chromium_version() {
  return QString::fromLatin1(qWebEngineChromiumVersion());
}

}  // namespace tessivo::platform
