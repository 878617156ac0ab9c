// A helper's output as the client reads it: cut into lines however the pipe happens to deliver
// it, each line decoded (invalid UTF-8 included) and read as a helper event.
//
// Input: byte 0 picks the line limit, byte 1 seeds the sizes of the pieces the rest is fed in;
// the rest is the output.
#include <QStringList>
#include <algorithm>
#include <cstdint>

#include "fuzz_check.h"
#include "local/helper_event.h"
#include "platform/line_assembler.h"

using namespace tessivo;

namespace {

// The limits are small so that cutting is reached with small inputs; the last stands for the
// client's own, which no input reaches.
constexpr qsizetype limits[] = {1, 2, 3, 4, 5, 8, 64, 4 * 1024 * 1024};

struct Lines {
  QStringList complete;
  std::optional<QString> last;
};

Lines assemble(QByteArrayView output, qsizetype limit, std::uint8_t piece_seed) {
  platform::LineAssembler assembler(limit);
  Lines lines;
  const auto take = [&lines](const QString &line) { lines.complete << line; };
  if (piece_seed == 0) {
    assembler.feed(output, take);
  } else {
    // Pieces of 1 to 16 bytes, varying with the seed, as reads from a pipe may come.
    std::uint32_t state = piece_seed;
    for (qsizetype from = 0; from < output.size();) {
      state = state * 1103515245u + 12345u;
      const qsizetype piece = std::min<qsizetype>(1 + (state >> 16) % 16, output.size() - from);
      assembler.feed(output.sliced(from, piece), take);
      from += piece;
    }
  }
  lines.last = assembler.finish();
  // Once the stream has ended, nothing is left over.
  FUZZ_CHECK(!assembler.finish(), QStringLiteral("a second finish returned a line"));
  return lines;
}

// The lines as the header describes them, worked out from the whole output at once.
Lines expected_lines(QByteArrayView output, qsizetype limit) {
  Lines lines;
  qsizetype from = 0;
  for (;;) {
    const qsizetype end = output.indexOf('\n', from);
    QByteArray line = output.sliced(from, (end < 0 ? output.size() : end) - from).toByteArray();
    // Cut first: a "\r" the cut happens to leave at the end goes too, which only a line past the
    // limit, already broken, can show.
    line.truncate(limit);
    if (end >= 0 && line.endsWith('\r')) line.chop(1);
    if (end < 0) {
      if (from < output.size()) lines.last = QString::fromUtf8(line);
      break;
    }
    lines.complete << QString::fromUtf8(line);
    from = end + 1;
  }
  return lines;
}

void check_event(const QString &line) {
  const auto event = local::parse_helper_event(line);
  if (!event) return;
  // Whatever came in, the texts handed on are whole Unicode (they go into page scripts).
  for (const auto &text : {std::optional(event->event), event->message, event->local_profile_id, event->account_name,
                           event->red_id})
    if (text) FUZZ_CHECK(QString::fromUtf8(text->toUtf8()) == *text, fuzz::shown(*text));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  const qsizetype limit = limits[data[0] % std::size(limits)];
  const QByteArrayView output(reinterpret_cast<const char *>(data + 2), qsizetype(size - 2));

  const Lines whole = assemble(output, limit, 0);
  const Lines pieces = assemble(output, limit, data[1]);
  const auto describe = [](const Lines &lines) {
    QStringList parts;
    for (const QString &line : lines.complete) parts << fuzz::shown(line);
    return QStringLiteral("[%1]").arg(parts.join(QStringLiteral(", "))) +
           (lines.last ? QStringLiteral(" last ") + fuzz::shown(*lines.last) : QString());
  };
  const QString input = QStringLiteral("limit %1, output %2").arg(QString::number(limit), fuzz::shown(output.toByteArray()));
  FUZZ_CHECK(pieces.complete == whole.complete && pieces.last == whole.last,
             input + QStringLiteral(": fed whole ") + describe(whole) + QStringLiteral(", in pieces ") + describe(pieces));

  const Lines expected = expected_lines(output, limit);
  FUZZ_CHECK(whole.complete == expected.complete && whole.last == expected.last,
             input + QStringLiteral(": got ") + describe(whole) + QStringLiteral(", expected ") + describe(expected));

  for (const QString &line : whole.complete) check_event(line);
  if (whole.last) check_event(*whole.last);
  return 0;
}
