// The platform layer's debug lines, and the form in which every layer's debug lines show an
// address. Debug lines are off unless asked for (QT_LOGGING_RULES, or the client's own switch);
// they take the toolkit's message road (capture_toolkit_messages), so the diagnostic filter hides
// secrets in them as in any other line, and they reach the log file with the rest.
#pragma once

#include <QLoggingCategory>
#include <QString>
#include <QUrl>
#include <optional>

namespace tessivo::platform {

Q_DECLARE_LOGGING_CATEGORY(platform_log)

// An address as a debug line shows it: scheme, host, port and path, never the user name and
// password before the host (a login). Nor the query or the fragment: they hold whatever the page
// put there, the tokens of sign-in, payment and signed download addresses among them, while what
// the client's rules decide on is the origin and the path; "?…" or "#…" says that there was one.
// An address whose whole content is its path (data:, javascript:) shows its scheme alone.
QString logged_address(const QUrl &address);
QString logged_address(const std::optional<QUrl> &address);

}  // namespace tessivo::platform
