#include "platform/diagnostics.h"

#include <QtGlobal>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/log_file.h"

namespace tessivo::platform {

namespace {

struct Sink {
  // Recursive: a toolkit warning raised while a line is being written must not wait on itself.
  std::recursive_mutex lock;
  std::function<QString(const QString &)> filter;
  std::unique_ptr<LogFile> file;
  QtMessageHandler toolkit_handler = nullptr;
};

// Never destroyed: the toolkit may still talk while static objects are torn down.
Sink &sink() {
  static Sink *const instance = new Sink;
  return *instance;
}

void write_line(std::FILE *stream, const QString &line) {
  Sink &to = sink();
  std::lock_guard guard(to.lock);
  QByteArray bytes = (to.filter ? to.filter(line) : line).toUtf8();
  if (to.file) to.file->append(bytes);
  bytes += '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

void on_toolkit_message(QtMsgType type, const QMessageLogContext &context, const QString &message) {
  Sink &to = sink();
  QString shown;
  QtMessageHandler handler = nullptr;
  {
    std::lock_guard guard(to.lock);
    shown = to.filter ? to.filter(message) : message;
    if (to.file) to.file->append(qFormatLogMessage(type, context, shown).toUtf8());
    handler = to.toolkit_handler;
  }
  // Outside the lock: for a fatal message the toolkit's own handler ends the process.
  if (handler) {
    handler(type, context, shown);
  } else {
    const QByteArray bytes = qFormatLogMessage(type, context, shown).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
    std::fflush(stderr);
  }
}

}  // namespace

void log_error(const QString &line) {
  write_line(stderr, line);
}

void log_output(const QString &line) {
  write_line(stdout, line);
}

void set_diagnostic_filter(std::function<QString(const QString &)> filter) {
  Sink &to = sink();
  std::lock_guard guard(to.lock);
  to.filter = std::move(filter);
}

std::optional<QString> log_to_file(const QString &path, qint64 max_bytes) {
  auto file = LogFile::open(path, max_bytes);
  if (!file) return file.error();
  Sink &to = sink();
  std::lock_guard guard(to.lock);
  to.file = std::move(*file);
  return std::nullopt;
}

void capture_toolkit_messages() {
  Sink &to = sink();
  std::lock_guard guard(to.lock);
  if (to.toolkit_handler) return;
  to.toolkit_handler = qInstallMessageHandler(on_toolkit_message);
}

}  // namespace tessivo::platform
