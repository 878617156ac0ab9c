#include "acceptance/logging.h"

namespace tessivo::acceptance {

Q_LOGGING_CATEGORY(acceptance_log, "tessivo.acceptance", QtInfoMsg)

}  // namespace tessivo::acceptance
