// Cuts a child's byte stream into text lines: at "\n" (a "\r" before it is dropped), each decoded
// as UTF-8 with invalid bytes replaced, and no line kept longer than a limit.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <functional>
#include <optional>

namespace tessivo::platform {

class LineAssembler {
 public:
  // A line longer than `max_bytes` is cut to it; the rest of that line is dropped.
  explicit LineAssembler(qsizetype max_bytes) : max_bytes_(max_bytes) {}

  // Takes more bytes and hands over every line they complete, in order.
  void feed(QByteArrayView bytes, const std::function<void(const QString &)> &line);
  // At the end of the stream: the last line when it had no line end.
  std::optional<QString> finish();

 private:
  static QString decode(QByteArray line);

  qsizetype max_bytes_;
  QByteArray pending_;
  bool started_ = false;  // the current line has begun, even if nothing of it was kept
};

}  // namespace tessivo::platform
