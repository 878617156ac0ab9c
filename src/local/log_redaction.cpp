#include "local/log_redaction.h"

#include <QStringList>
#include <array>
#include <mutex>

namespace tessivo::local {

namespace {

const QString hidden = QStringLiteral("[已隐藏]");

// Enough for the token of a running worker and the newer ones the page sent since.
constexpr qsizetype max_remembered = 8;
// Shorter texts would hide ordinary words; every secret handed in here is far longer.
constexpr qsizetype min_secret_bytes = 8;

std::mutex secrets_lock;
QStringList &secrets() {
  static QStringList remembered;
  return remembered;
}

// Words that make a name a credential's: XHS_NODE_TOKEN, cookie, Set-Cookie, web_session,
// password, Authorization, client_secret, …
constexpr std::array<QLatin1StringView, 8> credential_words = {
    QLatin1StringView("token"),         QLatin1StringView("cookie"),    QLatin1StringView("secret"),
    QLatin1StringView("password"),      QLatin1StringView("passwd"),    QLatin1StringView("session"),
    QLatin1StringView("authorization"), QLatin1StringView("credential")};

bool is_name_char(QChar c) {
  return c.isLetterOrNumber() || c == u'_' || c == u'-' || c == u'.';
}

qsizetype skip_spaces(const QString &line, qsizetype at) {
  while (at < line.size() && (line[at] == u' ' || line[at] == u'\t')) ++at;
  return at;
}

// Where the value that starts at `at` ends (one past it), for a quoted or a bare value. Cookie
// and authorization headers run to the line's end: their values hold several parts.
qsizetype value_end(const QString &line, qsizetype at, bool whole_rest) {
  const QChar quote = line[at];
  if (quote == u'"' || quote == u'\'') {
    qsizetype end = at + 1;
    while (end < line.size() && line[end] != quote) end += (line[end] == u'\\' && quote == u'"') ? 2 : 1;
    return std::min(end + 1, line.size());
  }
  if (whole_rest) return line.size();
  qsizetype end = at;
  while (end < line.size() && !line[end].isSpace() && !QStringView(u",;&\"'}]").contains(line[end])) ++end;
  return end;
}

QString hide_credentials(const QString &line) {
  // The next place of each word from the scan position on; each word is searched for only when
  // the scan has passed its last place, so the whole line is read once per word.
  std::array<qsizetype, credential_words.size()> next{};
  next.fill(-2);
  QString out;
  qsizetype copied = 0;  // line[0, copied) is in `out`
  qsizetype from = 0;
  for (;;) {
    qsizetype at = -1;
    qsizetype word_size = 0;
    for (std::size_t i = 0; i < credential_words.size(); ++i) {
      if (next[i] == -1) continue;
      if (next[i] < from) next[i] = line.indexOf(credential_words[i], from, Qt::CaseInsensitive);
      if (next[i] >= 0 && (at < 0 || next[i] < at)) {
        at = next[i];
        word_size = credential_words[i].size();
      }
    }
    if (at < 0) break;
    qsizetype name_end = at + word_size;
    while (name_end < line.size() && is_name_char(line[name_end])) ++name_end;
    from = name_end;
    qsizetype p = name_end;
    if (p < line.size() && (line[p] == u'"' || line[p] == u'\'')) ++p;
    p = skip_spaces(line, p);
    if (p >= line.size() || (line[p] != u':' && line[p] != u'=')) continue;
    p = skip_spaces(line, p + 1);
    for (const QLatin1StringView scheme : {QLatin1StringView("Bearer "), QLatin1StringView("Basic ")})
      if (QStringView(line).mid(p).startsWith(scheme, Qt::CaseInsensitive)) p = skip_spaces(line, p + scheme.size());
    if (p >= line.size()) break;
    // A remembered secret already gave way to the mark here.
    if (QStringView(line).mid(p).startsWith(hidden)) {
      from = p + hidden.size();
      continue;
    }
    qsizetype name_start = at;
    while (name_start > 0 && is_name_char(line[name_start - 1])) --name_start;
    const QStringView name = QStringView(line).mid(name_start, name_end - name_start);
    const bool whole_rest =
        name.contains(u"cookie", Qt::CaseInsensitive) || name.contains(u"authorization", Qt::CaseInsensitive);
    const qsizetype end = value_end(line, p, whole_rest);
    if (end <= p) continue;
    const bool quoted = line[p] == u'"' || line[p] == u'\'';
    out += QStringView(line).mid(copied, p - copied);
    if (quoted) out += line[p];
    out += hidden;
    if (quoted && end - 1 > p && line[end - 1] == line[p]) out += line[p];
    copied = from = end;
  }
  if (copied == 0) return line;
  out += QStringView(line).mid(copied);
  return out;
}

}  // namespace

void hide_in_diagnostics(const QString &secret) {
  if (secret.toUtf8().size() < min_secret_bytes) return;
  std::lock_guard guard(secrets_lock);
  QStringList &remembered = secrets();
  remembered.removeAll(secret);
  remembered.append(secret);
  while (remembered.size() > max_remembered) remembered.removeFirst();
}

QString redact_diagnostic(const QString &line) {
  QString redacted = line;
  {
    std::lock_guard guard(secrets_lock);
    for (const QString &secret : secrets()) redacted.replace(secret, hidden);
  }
  return hide_credentials(redacted);
}

}  // namespace tessivo::local
