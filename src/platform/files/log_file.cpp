#include "platform/files/log_file.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <filesystem>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#endif

namespace tessivo::platform {

namespace {

#ifndef Q_OS_WIN
QString error_text(int error) {
  return QString::fromLocal8Bit(std::strerror(error));
}

// A regular file of the user's own at `name`, opened for appending. A link found there is
// removed (the link itself, never what it points to), and so is anything else that is not a
// regular file with this one name: the log must not carry the client's lines anywhere but into
// its own file.
std::expected<int, QString> open_private_append(const QByteArray &name) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    // O_NOFOLLOW refuses a link (ELOOP); O_NONBLOCK keeps a planted pipe from holding the thread
    // (ENXIO without a reader; with one it opens and is refused below).
    const int fd = ::open(name.constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                          S_IRUSR | S_IWUSR);
    if (fd >= 0) {
      struct stat status {};
      // A second name for the file (a hard link planted at the path) would carry the lines, and
      // the mode change below, to a file of someone else's choosing.
      if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_nlink == 1) {
        // A file left by an older copy may have been readable by others.
        ::fchmod(fd, S_IRUSR | S_IWUSR);
        return fd;
      }
      ::close(fd);
    } else if (errno != ELOOP && errno != ENXIO) {
      return std::unexpected(error_text(errno));
    }
    if (::unlink(name.constData()) != 0) return std::unexpected(error_text(errno));
  }
  return std::unexpected(error_text(EEXIST));
}
#endif

// Cuts UTF-8 text to at most `size` bytes without splitting a character.
QByteArrayView cut_utf8(QByteArrayView text, qsizetype size) {
  if (text.size() <= size) return text;
  while (size > 0 && (static_cast<unsigned char>(text[size]) & 0xC0) == 0x80) --size;
  return text.first(size);
}

}  // namespace

LogFile::LogFile(QString path, qint64 max_bytes) : path_(std::move(path)), max_bytes_(std::max<qint64>(max_bytes, 1)) {}

LogFile::~LogFile() = default;

std::expected<std::unique_ptr<LogFile>, QString> LogFile::open(const QString &path, qint64 max_bytes) {
  const QString folder = QFileInfo(path).absolutePath();
  if (!QDir().mkpath(folder)) return std::unexpected(QStringLiteral("cannot create %1").arg(folder));
  QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  std::unique_ptr<LogFile> log(new LogFile(path, max_bytes));
  if (auto opened = log->open_file(); !opened) return std::unexpected(opened.error());
  if (log->size_ >= log->max_bytes_) log->rotate();
  return log;
}

Status LogFile::open_file() {
  file_.close();
  file_.setFileName(path_);
#ifdef Q_OS_WIN
  // The user's profile folder already keeps other users out; the file is created owner-only.
  if (!file_.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                  QFileDevice::ReadOwner | QFileDevice::WriteOwner))
    return std::unexpected(file_.errorString());
#else
  const auto fd = open_private_append(QFile::encodeName(path_));
  if (!fd) return std::unexpected(fd.error());
  if (!file_.open(*fd, QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered,
                  QFileDevice::AutoCloseHandle)) {
    ::close(*fd);
    return std::unexpected(file_.errorString());
  }
#endif
  size_ = file_.size();
  return {};
}

void LogFile::rotate() {
  file_.close();
  std::error_code moved;
  std::filesystem::rename(std::filesystem::path(path_.toStdU16String()),
                          std::filesystem::path((path_ + QStringLiteral(".1")).toStdU16String()), moved);
  // Without a file the lines still reach the standard streams.
  if (!open_file()) return;
  // The old lines could not be moved aside (another copy holds them on Windows, a folder stands
  // at the previous file's name): they make way instead, so that the bound holds.
  if (moved && file_.resize(0)) size_ = 0;
}

void LogFile::append(QByteArrayView line) {
  if (!file_.isOpen()) return;
  QByteArray entry = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
  entry += ' ';
  entry += QByteArray::number(QCoreApplication::applicationPid());
  entry += ' ';
  const QByteArrayView kept = cut_utf8(line, std::max<qint64>(max_bytes_ / 4, 1));
  entry += kept;
  if (kept.size() < line.size()) entry += QByteArrayLiteral("…");
  entry += '\n';
  if (size_ > 0 && size_ + entry.size() > max_bytes_) rotate();
  if (!file_.isOpen()) return;
  if (const qint64 written = file_.write(entry); written > 0) size_ += written;
}

}  // namespace tessivo::platform
