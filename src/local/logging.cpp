#include "local/logging.h"

namespace tessivo::local {

Q_LOGGING_CATEGORY(local_log, "tessivo.local", QtInfoMsg)

}  // namespace tessivo::local
