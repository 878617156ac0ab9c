/*
 * Works out per-user folder paths from the system's known folders or the environment, and tightens
 * a folder's mode on POSIX. The client's folder is built on the roaming one, so a missing root
 * passes through as none. The path functions create nothing.
 */
#include "platform/files/directories.h"

#include <QDir>

#include <QFile>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <shlobj.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tessivo::platform {

std::optional<QString> roaming_data_dir() {
#ifdef Q_OS_WIN
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &path);
  std::optional<QString> folder;
  if (SUCCEEDED(result) && path) folder = QString::fromWCharArray(path);
  // The buffer is the caller's to free even when the call failed; a null pointer is accepted.
  CoTaskMemFree(path);
  return folder;
#else
  // A relative XDG_DATA_HOME is invalid by the XDG rules and is ignored like an unset one.
  const QString xdg = qEnvironmentVariable("XDG_DATA_HOME");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg)) return xdg;
  const QString home = qEnvironmentVariable("HOME");
  // A relative home would make the result depend on the working directory.
  if (home.isEmpty() || !QDir::isAbsolutePath(home)) return std::nullopt;
  return QDir(home).filePath(QStringLiteral(".local/share"));
#endif
}

std::optional<QString> client_data_dir(const QString &identifier) {
  auto root = roaming_data_dir();
  if (!root) return std::nullopt;
  return QDir(*root).filePath(identifier);
}

QString download_dir() {
  return QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
}

void keep_private(const QString &folder) {
#ifdef Q_OS_WIN
  Q_UNUSED(folder);
#else
  const QByteArray path = QFile::encodeName(folder);
  struct stat found {};
  if (::lstat(path.constData(), &found) != 0 || !S_ISDIR(found.st_mode) || found.st_uid != ::getuid()) return;
  // Bits above 0777 are kept: 0755 becomes 0700, 02755 becomes 02700. A folder already closed to
  // others, even 0500, is not touched.
  if ((found.st_mode & 077) != 0) ::chmod(path.constData(), (found.st_mode & 07700) | 0700);
#endif
}

}  // namespace tessivo::platform
