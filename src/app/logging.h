// The debug lines of the application (tessivo.app); platform/logging.h says when they are
// written, and how they show an address (logged_address).
#pragma once

#include <QLoggingCategory>

#include "platform/logging.h"

namespace tessivo::app {

Q_DECLARE_LOGGING_CATEGORY(app_log)

}  // namespace tessivo::app
