#include "app/command_line.h"

#include <QDir>

#include "app/diagnostic_log.h"
#include "app/messages.h"
#include "core/app_config.h"
#include "platform/files/directories.h"
#include "platform/web/engine_version.h"

namespace tessivo::app {

namespace {

QString native_or_unknown(const std::optional<QString> &path) {
  return path ? QDir::toNativeSeparators(*path) : msg::unknown_folder;
}

}  // namespace

std::optional<QString> early_answer(const QStringList &arguments, bool remote_debugging) {
  const QString name_and_version = core::config::product_name + u' ' + core::config::version;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString &argument = arguments[i];
    // The engine too: which Qt and Chromium a client runs on is the first question about a page.
    if (argument == QLatin1String("--version"))
      return name_and_version + u'\n' + platform::engine_description() + u'\n';
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
      return msg::help_text.arg(
          name_and_version, core::config::description,
          native_or_unknown(platform::client_data_dir(core::config::identifier)),
          native_or_unknown(diagnostic_log_path()),
          remote_debugging ? msg::help_flags_development : msg::help_flags_release,
          remote_debugging ? msg::help_remote_debugging_development : msg::help_remote_debugging_release);
  }
  return std::nullopt;
}

bool take_argument(int &argc, char **argv, const QString &argument) {
  const QByteArray wanted = argument.toLatin1();
  bool found = false;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    if (wanted == argv[i])
      found = true;
    else
      argv[kept++] = argv[i];
  }
  argc = kept;
  argv[argc] = nullptr;
  return found;
}

}  // namespace tessivo::app
