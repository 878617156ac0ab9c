#include "links/logging.h"

namespace tessivo::links {

Q_LOGGING_CATEGORY(links_log, "tessivo.links", QtInfoMsg)

}  // namespace tessivo::links
