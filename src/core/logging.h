// The debug lines of the core layer (tessivo.core); platform/logging.h says when they are
// written, and how they show an address (logged_address).
#pragma once

#include <QLoggingCategory>

#include "platform/logging.h"

namespace tessivo::core {

Q_DECLARE_LOGGING_CATEGORY(core_log)

}  // namespace tessivo::core
