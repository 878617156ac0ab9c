// The redaction every diagnostic line passes: the secrets a set keeps, found however they lie in
// the line and however many there are, and the credential values after them.
//
// Input: byte 0 picks the mode (below), the rest is UTF-8 text cut at each '\n': the pieces before
// the last are secrets (the first 8), the last is the line. Byte 0 modulo 4 picks how many
// variants of each secret are kept besides it (its text, a separator and a number: they share
// its start, and it stands inside each); bit 2 checks the line after each secret is added, not
// only at the end; bit 3 repeats the line to 16 Ki characters. Byte 0 '!' is a page's flood:
// 150 variants of each secret and the line repeated to 1 Mi characters, which a search that
// compares each place with the forms starting alike does not get through in libFuzzer's time.
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "fuzz_check.h"
#include "local/log_redaction.h"

using namespace tessivo;

namespace {

constexpr int variant_counts[] = {0, 1, 5, 20};
constexpr qsizetype max_secrets = 8;
constexpr qsizetype long_line_chars = 1 << 14;
constexpr int flood_variants = 150;
constexpr qsizetype flood_line_chars = 1 << 20;
// The checks that compare with the naive search run only while it stays this cheap.
constexpr qsizetype naive_budget = 1 << 19;

// The names after which the redaction hides a value (kept in step with the client's list): a line
// with none of them has nothing but its secrets hidden.
constexpr std::array<QLatin1StringView, 10> credential_words = {
    QLatin1StringView("token"),         QLatin1StringView("cookie"),     QLatin1StringView("secret"),
    QLatin1StringView("password"),      QLatin1StringView("passwd"),     QLatin1StringView("session"),
    QLatin1StringView("authorization"), QLatin1StringView("credential"), QLatin1StringView("a1"),
    QLatin1StringView("webId")};

// The line with its secrets hidden, worked out the slow way: every character inside a place
// where a form stands is hidden, and two neighbours fall under one mark when one place holds
// both.
QString naively_hidden(const QString &line, const QStringList &forms) {
  const auto size = std::size_t(line.size());
  std::vector<bool> covered(size, false);
  std::vector<bool> joined(size, false);  // joined[i]: line[i - 1] and line[i] are in one place
  for (qsizetype at = 0; at < line.size(); ++at)
    for (const QString &form : forms)
      if (QStringView(line).sliced(at).startsWith(form))
        for (qsizetype i = at; i < at + form.size(); ++i) {
          covered[std::size_t(i)] = true;
          if (i > at) joined[std::size_t(i)] = true;
        }
  QString out;
  for (std::size_t i = 0; i < size; ++i) {
    if (!covered[i])
      out += line[qsizetype(i)];
    else if (i == 0 || !covered[i - 1] || !joined[i])
      out += local::hidden_mark;
  }
  return out;
}

bool has_credential_word(const QString &line) {
  return std::any_of(credential_words.cbegin(), credential_words.cend(),
                     [&line](QLatin1StringView word) { return line.contains(word, Qt::CaseInsensitive); });
}

// A form with a character of the mark could be made anew by a mark and the text beside it.
bool shares_a_mark_character(const QString &form) {
  return std::any_of(form.cbegin(), form.cend(), [](QChar c) { return local::hidden_mark.contains(c); });
}

void check(const local::SecretSet &set, const QString &line) {
  const QStringList forms = set.kept_forms();
  const QString hidden = set.hide_in(line);
  const QString redacted = set.redact(line);
  const auto input = [&] { return QStringLiteral("line ") + fuzz::shown(line.left(300)); };

  // Without a credential's name or an address the secrets are all that goes, so a line with
  // none of them comes back as it was (with the naive search below).
  if (!has_credential_word(line) && !hidden.contains(QLatin1StringView("://")))
    FUZZ_CHECK(redacted == hidden, input() + QStringLiteral(" gave ") + fuzz::shown(redacted.left(300)));

  if (line.size() * std::max<qsizetype>(forms.size(), 1) > naive_budget) return;
  const QString expected = naively_hidden(line, forms);
  FUZZ_CHECK(hidden == expected, input() + QStringLiteral(" with ") + QString::number(forms.size()) +
                                     QStringLiteral(" forms: got ") + fuzz::shown(hidden.left(300)) +
                                     QStringLiteral(", expected ") + fuzz::shown(expected.left(300)));
  for (const QString &form : forms)
    if (!shares_a_mark_character(form))
      FUZZ_CHECK(!redacted.contains(form), input() + QStringLiteral(" shows ") + fuzz::shown(form));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  const bool flood = mode == '!';
  const int variants = flood ? flood_variants : variant_counts[mode % 4];
  const bool stepwise = !flood && (mode & 4) != 0;
  const qsizetype line_chars = flood ? flood_line_chars : (mode & 8) != 0 ? long_line_chars : 0;
  QStringList pieces =
      QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)).split(QLatin1Char('\n'));
  QString line = pieces.takeLast();
  if (line_chars > 0 && !line.isEmpty()) line = line.repeated(line_chars / line.size() + 1).left(line_chars);

  local::SecretSet set;
  for (const QString &secret : pieces.mid(0, max_secrets)) {
    set.add(secret);
    for (int i = 0; i < variants; ++i)
      set.add(secret + (i % 2 ? QLatin1Char('/') : QLatin1Char('-')) + QString::number(i));
    if (stepwise) check(set, line);
  }
  check(set, line);
  return 0;
}
