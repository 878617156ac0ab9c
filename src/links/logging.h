// The debug lines of the links layer (tessivo.links); platform/logging.h says when they are
// written, and how they show an address (logged_address).
#pragma once

#include <QLoggingCategory>

#include "platform/logging.h"

namespace tessivo::links {

Q_DECLARE_LOGGING_CATEGORY(links_log)

}  // namespace tessivo::links
