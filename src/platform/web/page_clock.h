// The clock by which the parts of a window judge its page's pace: milliseconds since some fixed
// moment, never going back. It is handed to them, so that their tests can set the time.
#pragma once

#include <QtGlobal>
#include <functional>

namespace tessivo::platform {

using PageClock = std::function<qint64()>;

}  // namespace tessivo::platform
