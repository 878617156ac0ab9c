// Which browser engine the client runs on, for the support bundle.
#pragma once

#include <QString>

namespace tessivo::platform {

// The Chromium version under Qt WebEngine, e.g. "102.0.5005.177".
QString engine_chromium_version();

}  // namespace tessivo::platform
