// The debug lines of the engine layer (tessivo.web); platform/logging.h says when they are
// written, and how they show an address (logged_address).
#pragma once

#include <QLoggingCategory>

#include "platform/logging.h"

namespace tessivo::platform {

Q_DECLARE_LOGGING_CATEGORY(web_log)

}  // namespace tessivo::platform
