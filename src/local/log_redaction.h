// What of the local components must never reach a diagnostic line: the node tokens the client
// was given, and credentials a helper may print in the raw output lines the client quotes.
#pragma once

#include <QString>

namespace tessivo::local {

// From now on `secret` is hidden wherever it stands in a diagnostic line. The latest few are
// kept: a running worker may still print the token it was started with after a newer one came.
void hide_in_diagnostics(const QString &secret);

// The line with every remembered secret and every credential-like value (the value after a name
// such as token, cookie, password or session and a `:` or `=`) replaced by a mark. Takes time in
// proportion to the line, however the line is made.
QString redact_diagnostic(const QString &line);

}  // namespace tessivo::local
