// The debug lines of the startup layer (tessivo.startup); platform/logging.h says when they are
// written, and how they show an address (logged_address).
#pragma once

#include <QLoggingCategory>

#include "platform/logging.h"

namespace tessivo::startup {

Q_DECLARE_LOGGING_CATEGORY(startup_log)

}  // namespace tessivo::startup
