#include "platform/files/private_file.h"

#include <QDir>
#include <QFile>
#include <algorithm>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

namespace tessivo::platform {

#ifdef Q_OS_WIN

Status write_new_private_file(const QString &path, QByteArrayView content) {
  const std::wstring name = QDir::toNativeSeparators(path).toStdWString();
  // DeleteFileW removes a link itself and refuses a directory.
  if (!::DeleteFileW(name.c_str()) && ::GetLastError() != ERROR_FILE_NOT_FOUND)
    return std::unexpected(qt_error_string(int(::GetLastError())));
  // CREATE_NEW refuses anything that appeared in between; a reparse point is never followed. The
  // handle is not inherited, and the user's data folder already keeps others out.
  const HANDLE file = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::unexpected(qt_error_string(int(::GetLastError())));
  DWORD failure = 0;
  for (qsizetype written = 0; !failure && written < content.size();) {
    const DWORD chunk = DWORD(std::min<qsizetype>(content.size() - written, 1 << 30));
    DWORD done = 0;
    if (!::WriteFile(file, content.data() + written, chunk, &done, nullptr)) failure = ::GetLastError();
    written += done;
  }
  if (!::CloseHandle(file) && !failure) failure = ::GetLastError();
  if (!failure) return {};
  ::DeleteFileW(name.c_str());
  return std::unexpected(qt_error_string(int(failure)));
}

#else

namespace {

QString error_text(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

}  // namespace

Status write_new_private_file(const QString &path, QByteArrayView content) {
  const QByteArray name = QFile::encodeName(path);
  // Unlinking a link removes the link, not its target; a directory cannot be unlinked.
  if (::unlink(name.constData()) != 0 && errno != ENOENT) return std::unexpected(error_text(errno));
  // Only a new regular file opens: whatever was planted after the unlink makes O_EXCL fail,
  // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps a pipe from holding the thread.
  const int fd =
      ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return std::unexpected(error_text(errno));
  int failure = 0;
  for (qsizetype written = 0; !failure && written < content.size();) {
    const ssize_t count = ::write(fd, content.data() + written, std::size_t(content.size() - written));
    if (count > 0)
      written += count;
    else if (count == 0)
      failure = ENOSPC;
    else if (errno != EINTR)
      failure = errno;
  }
  if (::close(fd) != 0 && !failure) failure = errno;
  if (!failure) return {};
  ::unlink(name.constData());
  return std::unexpected(error_text(failure));
}

#endif

}  // namespace tessivo::platform
