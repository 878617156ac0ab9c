// A helper's output as the client reads it: cut into lines however the pipe happens to deliver
// it, each line decoded (invalid UTF-8 included), read as a helper event and as a reading
// helper's line, and the post such a helper returns written back as the answer to the page.
//
// Input: byte 0 picks the line limit, byte 1 seeds the sizes of the pieces the rest is fed in,
// byte 2 how deeply the rest is wrapped as the post of a reference event (no wrapping for '0');
// the rest is the output.
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "fuzz_check.h"
#include "local/helper_event.h"
#include "local/reference_answer.h"
#include "platform/files/json_limits.h"
#include "platform/process/line_assembler.h"

using namespace tessivo;

namespace {

// The limits are small so that cutting is reached with small inputs; the last stands for the
// client's own, which no input reaches.
constexpr qsizetype limits[] = {1, 2, 3, 4, 5, 8, 64, 4 * 1024 * 1024};

// Levels of wrapping, around the nesting limit and far past it (a few bytes of input never nest
// deep enough on their own); 16 entries, so that the digit '0' means none.
constexpr int max_depth = tessivo::platform::max_json_depth;
constexpr int wrappings[] = {0,
                             1,
                             2,
                             3,
                             max_depth / 2,
                             max_depth - 3,
                             max_depth - 2,
                             max_depth - 1,
                             max_depth,
                             max_depth + 1,
                             max_depth + 2,
                             max_depth + 3,
                             2 * max_depth,
                             1000,
                             10000,
                             60000};
static_assert(std::size(wrappings) == 16);

// The output as the post of a reference event, `levels` deep counting the event object: the post
// an object, the levels within it arrays (a byte each, so that deep wrappings stay cheap to run).
QByteArray wrapped(QByteArrayView output, int levels) {
  if (levels == 0) return output.toByteArray();
  QByteArray text = R"({"event":"reference","reference":)";
  if (levels == 1) return text + output.toByteArray() + '}';
  text += R"({"r":)" + QByteArray(levels - 2, '[');
  text += output;
  return text + QByteArray(levels - 2, ']') + "}}";
}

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

// What the JSON reader itself sees of a text: whether it is one JSON value, and how deeply its
// arrays and objects nest. Taken from the reader's events, so nothing is built and any depth can
// be measured.
struct Shape {
  bool json = false;
  int nesting = 0;
};

Shape shape_of(const std::string &text) {
  struct Events : nlohmann::json_sax<nlohmann::json> {
    int depth = 0;
    int deepest = 0;
    bool open() {
      deepest = std::max(deepest, ++depth);
      return true;
    }
    bool close() {
      --depth;
      return true;
    }
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    bool binary(binary_t &) override { return true; }
    bool start_object(std::size_t) override { return open(); }
    bool key(string_t &) override { return true; }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(); }
    bool end_array() override { return close(); }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override { return false; }
  } events;
  const bool json = nlohmann::json::sax_parse(text, &events);
  return {json, events.deepest};
}

void check_line(const QString &line, local::ReferenceOutput &output) {
  const std::string text = line.toStdString();
  // The bounded reader takes exactly the JSON that nests no deeper than the limit.
  const Shape shape = shape_of(text);
  const bool usable = shape.json && shape.nesting <= max_depth;
  FUZZ_CHECK(platform::parse_json(text).has_value() == usable, fuzz::shown(line.left(200)));
  FUZZ_CHECK(platform::parse_json<nlohmann::ordered_json>(text).has_value() == usable, fuzz::shown(line.left(200)));

  if (const auto event = local::parse_helper_event(line)) {
    FUZZ_CHECK(usable, QStringLiteral("an event from a line too deep: ") + fuzz::shown(line.left(200)));
    // Whatever came in, the texts handed on are whole Unicode (they go into page scripts).
    for (const auto &member :
         {std::optional(event->event), event->message, event->local_profile_id, event->account_name, event->red_id})
      if (member) FUZZ_CHECK(QString::fromUtf8(member->toUtf8()) == *member, fuzz::shown(*member));
  }
  local::read_reference_line(output, line);
}

// The reading command's answer after a helper that printed the lines and exited with 0: a post
// goes back to the page as JSON text that reads back as the same post.
void check_reference_answer(const local::ReferenceOutput &output) {
  std::optional<std::pair<bool, QString>> answer;
  local::answer_reference(output, 0, platform::Reply([&answer](bool ok, const QString &payload) {
                            FUZZ_CHECK(!answer, QStringLiteral("answered twice"));
                            answer = {ok, payload};
                          }));
  FUZZ_CHECK(answer, QStringLiteral("not answered"));
  const bool post = output.reference && output.reference->is_object();
  FUZZ_CHECK(answer->first == post, answer->second.left(200));
  if (!post) return;
  const auto read_back = platform::parse_json<nlohmann::ordered_json>(answer->second.toStdString());
  FUZZ_CHECK(read_back && *read_back == *output.reference, answer->second.left(200));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 3) return 0;
  const qsizetype limit = limits[data[0] % std::size(limits)];
  const QByteArray output_bytes = wrapped(QByteArrayView(reinterpret_cast<const char *>(data + 3), qsizetype(size - 3)),
                                          wrappings[data[2] % std::size(wrappings)]);
  const QByteArrayView output(output_bytes);

  const Lines whole = assemble(output, limit, 0);
  const Lines pieces = assemble(output, limit, data[1]);
  const auto describe = [](const Lines &lines) {
    QStringList parts;
    for (const QString &line : lines.complete) parts << fuzz::shown(line);
    return QStringLiteral("[%1]").arg(parts.join(QStringLiteral(", "))) +
           (lines.last ? QStringLiteral(" last ") + fuzz::shown(*lines.last) : QString());
  };
  const auto input = [&] {
    return QStringLiteral("limit %1, output %2").arg(QString::number(limit), fuzz::shown(output.toByteArray()));
  };
  FUZZ_CHECK(
      pieces.complete == whole.complete && pieces.last == whole.last,
      input() + QStringLiteral(": fed whole ") + describe(whole) + QStringLiteral(", in pieces ") + describe(pieces));

  const Lines expected = expected_lines(output, limit);
  FUZZ_CHECK(whole.complete == expected.complete && whole.last == expected.last,
             input() + QStringLiteral(": got ") + describe(whole) + QStringLiteral(", expected ") + describe(expected));

  local::ReferenceOutput reading;
  for (const QString &line : whole.complete) check_line(line, reading);
  if (whole.last) check_line(*whole.last, reading);
  check_reference_answer(reading);
  return 0;
}
