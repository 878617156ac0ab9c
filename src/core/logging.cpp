#include "core/logging.h"

namespace tessivo::core {

Q_LOGGING_CATEGORY(core_log, "tessivo.core", QtInfoMsg)

}  // namespace tessivo::core
