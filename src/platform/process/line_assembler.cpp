/*
 * Bytes gather in one pending buffer across feeds until a newline completes them, so a line or
 * UTF-8 character split between two chunks is still decoded whole.
 */
#include "platform/process/line_assembler.h"

namespace tessivo::platform {

QString LineAssembler::decode(QByteArray line) {
  return QString::fromUtf8(line);
}

void LineAssembler::feed(QByteArrayView bytes, const std::function<void(const QString &)> &line) {
  qsizetype from = 0;
  while (from < bytes.size()) {
    const qsizetype end = bytes.indexOf('\n', from);
    const qsizetype stop = end < 0 ? bytes.size() : end;
    // Reaches zero, never less: with a limit of 4 and "ab" pending, "cdef\n" adds only "cd", and
    // the scan still moves past the newline.
    const qsizetype room = max_bytes_ - pending_.size();
    pending_.append(bytes.data() + from, std::min(stop - from, room));
    started_ = true;
    if (end < 0) break;
    started_ = false;
    QByteArray complete = std::exchange(pending_, {});
    if (complete.endsWith('\r')) complete.chop(1);
    line(decode(std::move(complete)));
    from = end + 1;
  }
}

std::optional<QString> LineAssembler::finish() {
  if (!started_) return std::nullopt;
  started_ = false;
  return decode(std::exchange(pending_, {}));
}

}  // namespace tessivo::platform
