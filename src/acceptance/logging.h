// The debug lines of the acceptance layer (tessivo.acceptance); platform/logging.h says when they are
// written, and how they show an address (logged_address).
#pragma once

#include <QLoggingCategory>

#include "platform/logging.h"

namespace tessivo::acceptance {

Q_DECLARE_LOGGING_CATEGORY(acceptance_log)

}  // namespace tessivo::acceptance
