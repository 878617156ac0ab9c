/*
 * Defines the log category declared in the header.
 */
#include "platform/web/logging.h"

namespace tessivo::platform {

// QtInfoMsg leaves qCDebug lines off by default.
Q_LOGGING_CATEGORY(web_log, "tessivo.web", QtInfoMsg)

}  // namespace tessivo::platform
