#include "local/directories.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "core/app_config.h"
#include "local/messages.h"
#include "platform/desktop/machine.h"
#include "platform/files/directories.h"

namespace tessivo::local {

QString login_helper_file_name() {
  return QStringLiteral("xhs-login-helper") + platform::executable_suffix();
}

std::expected<QString, QString> account_state_dir() {
  const auto data_dir = platform::client_data_dir(core::config::identifier);
  if (!data_dir) return std::unexpected(msg::no_data_dir);
  const QString path = QDir(*data_dir).filePath(QStringLiteral("account-state"));
  // std::filesystem gives the system's own error text, which the message carries.
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(path.toStdU16String()), error);
  if (error) return std::unexpected(msg::cannot_create_state_dir.arg(QString::fromLocal8Bit(error.message())));
  if (!QFileInfo(path).isDir())
    return std::unexpected(msg::cannot_create_state_dir.arg(QString::fromLocal8Bit(std::strerror(ENOTDIR))));
  // The account profiles with their login cookies live here.
  platform::keep_private(*data_dir);
  platform::keep_private(path);
  return path;
}

std::expected<LoginHelperLocation, QString> locate_login_helper() {
  const QString resource_dir = QCoreApplication::applicationDirPath();
  if (resource_dir.isEmpty()) return std::unexpected(msg::no_resource_dir);
  const QDir resources(QDir(resource_dir).filePath(QStringLiteral("resources")));
  const QString helper = resources.filePath(QStringLiteral("login-helper/") + login_helper_file_name());
  if (!QFileInfo(helper).isFile()) return std::unexpected(msg::helper_missing.arg(QDir::toNativeSeparators(helper)));
  LoginHelperLocation location{helper, std::nullopt};
  const QString browsers = resources.filePath(QStringLiteral("camoufox/browsers"));
  if (QFileInfo(browsers).isDir()) location.browsers_dir = QDir::toNativeSeparators(browsers);
  location.helper_path = QDir::toNativeSeparators(helper);
  return location;
}

}  // namespace tessivo::local
