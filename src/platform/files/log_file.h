// A log file that stays small and private: lines are appended with their time and process; once
// the file passes its bound it becomes "<name>.1", replacing the one before, and a new file starts.
#pragma once

#include <QByteArrayView>
#include <QFile>
#include <QString>
#include <expected>
#include <memory>
#include <optional>

#include "platform/status.h"

namespace tessivo::platform {

class LogFile {
 public:
  // Opens the file at `path` for appending, creating it and its folder; only the user may read
  // or write either. A file already past `max_bytes` is moved aside first. Whatever else stands
  // at `path` (a link, a pipe) is replaced by a file of our own. The system's error text when
  // no file can be had.
  static std::expected<std::unique_ptr<LogFile>, QString> open(const QString &path, qint64 max_bytes);
  ~LogFile();
  LogFile(const LogFile &) = delete;
  LogFile &operator=(const LogFile &) = delete;

  // Appends one line (UTF-8, the line end is added). A line longer than a quarter of the bound
  // is cut there, so that one flood cannot push everything else out. Not thread-safe: the caller
  // serialises.
  void append(QByteArrayView line);

  QString path() const { return path_; }

 private:
  LogFile(QString path, qint64 max_bytes);
  Status open_file();
  void rotate();

  QString path_;
  qint64 max_bytes_;
  QFile file_;
  qint64 size_ = 0;
};

}  // namespace tessivo::platform
