// Which browser engine the client runs on, for --version and the support bundle.
#pragma once

#include <QString>

namespace tessivo::platform {

// The Chromium version under Qt WebEngine, e.g. "102.0.5005.177".
QString engine_chromium_version();

// The Qt the process loaded and the Chromium inside its Qt WebEngine, as one line for a person:
// "Qt 6.8.2, Chromium 122.0.6261.171".
QString engine_description();

}  // namespace tessivo::platform
