// Diagnostic lines of the client: to its standard streams, and, once one is opened, to its log
// file too, since a windowed build on Windows has no standard error to show them. Nothing
// depends on them. Every line passes one filter first, whichever way it goes.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "platform/status.h"

namespace tessivo::platform {

void log_error(const QString &line);   // standard error
void log_output(const QString &line);  // standard output

// Every later line, the toolkit's messages included, is written as `filter` returns it, with its
// control characters written as escapes (`\n`, `\u001b`), so that each stays one line. Set it
// before other threads write.
void set_diagnostic_filter(std::function<QString(const QString &)> filter);

// From now on every line also goes to the log file at `path` (see LogFile). The error text when
// the file cannot be had; the streams go on either way.
Status log_to_file(const QString &path, qint64 max_bytes);

// The toolkit's own messages take the same road: through the filter, to wherever the toolkit
// writes them, and into the log file.
void capture_toolkit_messages();

}  // namespace tessivo::platform
