// The one form of "done, or why not" for work that gives back nothing else: success, or the error
// text. A value that may be absent is a std::optional; an error is never one.
#pragma once

#include <QString>
#include <expected>

namespace tessivo::platform {

using Status = std::expected<void, QString>;

}  // namespace tessivo::platform
