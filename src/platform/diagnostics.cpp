#include "platform/diagnostics.h"

#include <QtGlobal>
#include <algorithm>
#include <cstdio>
#include <memory>
#include <mutex>

#include "platform/files/log_file.h"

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

// One event, one line: a control character in a line (a page's console text, a helper's output)
// could otherwise start a line that reads like one of the client's own, or steer a terminal.
QString one_line(const QString &line) {
  const auto is_control = [](char16_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029; };
  if (std::none_of(line.cbegin(), line.cend(), [&](QChar c) { return is_control(c.unicode()); })) return line;
  QString out;
  out.reserve(line.size() + 16);
  for (const QChar c : line) {
    const char16_t code = c.unicode();
    if (!is_control(code))
      out += c;
    else if (code == u'\n')
      out += QLatin1StringView("\\n");
    else if (code == u'\r')
      out += QLatin1StringView("\\r");
    else if (code == u'\t')
      out += QLatin1StringView("\\t");
    else
      out += QStringLiteral("\\u%1").arg(int(code), 4, 16, QLatin1Char('0'));
  }
  return out;
}

QString shown_line(const Sink &to, const QString &line) {
  return one_line(to.filter ? to.filter(line) : line);
}

void write_line(std::FILE *stream, const QString &line) {
  Sink &to = sink();
  std::lock_guard guard(to.lock);
  QByteArray bytes = shown_line(to, line).toUtf8();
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
    shown = shown_line(to, message);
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

Status log_to_file(const QString &path, qint64 max_bytes) {
  auto file = LogFile::open(path, max_bytes);
  if (!file) return std::unexpected(file.error());
  Sink &to = sink();
  std::lock_guard guard(to.lock);
  to.file = std::move(*file);
  return {};
}

void capture_toolkit_messages() {
  Sink &to = sink();
  std::lock_guard guard(to.lock);
  if (to.toolkit_handler) return;
  to.toolkit_handler = qInstallMessageHandler(on_toolkit_message);
}

}  // namespace tessivo::platform
