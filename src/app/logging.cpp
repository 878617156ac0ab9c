/*
 * Defines the tessivo.app logging category, whose debug lines stay off until a filter rule enables
 * them.
 */
#include "app/logging.h"

namespace tessivo::app {

Q_LOGGING_CATEGORY(app_log, "tessivo.app", QtInfoMsg)

}  // namespace tessivo::app
