// The debug lines of the local layer (tessivo.local); platform/logging.h says when they are
// written, and how they show an address (logged_address).
#pragma once

#include <QLoggingCategory>

#include "platform/logging.h"

namespace tessivo::local {

Q_DECLARE_LOGGING_CATEGORY(local_log)

}  // namespace tessivo::local
