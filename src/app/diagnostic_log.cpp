#include "app/diagnostic_log.h"
#include "app/messages.h"

#include <QDir>

#include "core/app_config.h"
#include "local/log_redaction.h"
#include "platform/diagnostics.h"
#include "platform/directories.h"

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
}

}  // namespace tessivo::app
