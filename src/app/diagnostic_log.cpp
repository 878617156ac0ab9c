#include "app/diagnostic_log.h"
#include "app/messages.h"

#include <QDir>
#include <QLoggingCategory>

#include "acceptance/logging.h"
#include "app/logging.h"
#include "core/app_config.h"
#include "core/logging.h"
#include "links/logging.h"
#include "local/log_redaction.h"
#include "local/logging.h"
#include "platform/diagnostics.h"
#include "platform/files/directories.h"
#include "platform/logging.h"
#include "platform/web/logging.h"
#include "startup/logging.h"

namespace tessivo::app {

std::optional<QString> diagnostic_log_path() {
  const auto data_dir = platform::client_data_dir(core::config::identifier);
  if (!data_dir) return std::nullopt;
  return QDir(*data_dir).filePath(QStringLiteral("logs/tessivo.log"));
}

void start_diagnostic_log() {
  // One filter for every line, wherever it goes: a secret kept out of the file but printed on
  // standard error would still end up in whatever collects that stream.
  platform::set_diagnostic_filter(local::redact_diagnostic);
  platform::capture_toolkit_messages();
  const auto path = diagnostic_log_path();
  if (!path) return;
  if (auto logging = platform::log_to_file(*path, diagnostic_log_bound); !logging)
    platform::log_error(msg::log_unavailable.arg(QDir::toNativeSeparators(*path), logging.error()));
  if (const QStringList on = debug_categories_on(); !on.isEmpty())
    qCDebug(app_log).noquote() << "debug lines of" << on.join(QStringLiteral(", "));
}

void write_debug_lines() {
  // The toolkit's rules from the environment come after these, so a user who keeps some
  // categories quiet keeps them so.
  QLoggingCategory::setFilterRules(QStringLiteral("tessivo.*.debug=true"));
}

QStringList debug_categories_on() {
  QStringList on;
  for (const auto category : {platform::platform_log, platform::web_log, core::core_log, startup::startup_log,
                              links::links_log, acceptance::acceptance_log, local::local_log, app_log})
    if (category().isDebugEnabled()) on << QString::fromLatin1(category().categoryName());
  return on;
}

}  // namespace tessivo::app
