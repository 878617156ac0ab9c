// Diagnostic lines for the client's standard streams. Nothing depends on them; a windowed build
// on Windows simply has nowhere to show them.
#pragma once

#include <QString>
#include <cstdio>

namespace tessivo::platform {

inline void write_line(std::FILE *stream, const QString &line) {
  const QByteArray bytes = line.toUtf8() + '\n';
  std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stream);
  std::fflush(stream);
}

inline void log_error(const QString &line) {
  write_line(stderr, line);
}
inline void log_output(const QString &line) {
  write_line(stdout, line);
}

}  // namespace tessivo::platform
