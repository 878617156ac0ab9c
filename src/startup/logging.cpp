#include "startup/logging.h"

namespace tessivo::startup {

Q_LOGGING_CATEGORY(startup_log, "tessivo.startup", QtInfoMsg)

}  // namespace tessivo::startup
