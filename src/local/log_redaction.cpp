#include "local/log_redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMultiHash>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <array>
#include <mutex>

namespace tessivo::local {

namespace {

const QString hidden = QStringLiteral("[已隐藏]");

// Shorter texts would hide ordinary words; every secret handed in here is far longer.
constexpr qsizetype min_secret_bytes = 8;
// Secrets are found by their first characters: a line is read once, however many are remembered.
constexpr qsizetype key_size = 4;
// Every token of the process is kept (a helper started long ago may still print its own); this
// only bounds what a page that sends token after token can make the process hold.
constexpr qsizetype max_remembered_forms = 1 << 14;

struct Secrets {
  std::mutex lock;
  QSet<QString> known;                 // every form, as given
  QMultiHash<size_t, QString> by_key;  // hash of the first key_size characters -> forms
};

Secrets &secrets() {
  static Secrets remembered;
  return remembered;
}

// The forms in which a secret the client handed on may come back in a line: as it is, as a
// percent-encoded address part (with and without the characters encodeURIComponent leaves), and
// as a JSON string (with and without `\/`).
QStringList forms_of(const QString &secret) {
  QStringList forms{secret};
  forms << QString::fromLatin1(QUrl::toPercentEncoding(secret))
        << QString::fromLatin1(QUrl::toPercentEncoding(secret, "!'()*"));
  QString json = QString::fromUtf8(QJsonDocument(QJsonArray{secret}).toJson(QJsonDocument::Compact));
  json = json.mid(2, json.size() - 4);
  forms << json << QString(json).replace(u'/', QStringLiteral("\\/"));
  forms.removeDuplicates();
  return forms;
}

// Words that make a name a credential's: XHS_NODE_TOKEN, cookie, Set-Cookie, web_session,
// password, Authorization, client_secret, …
// The last two are the names of the platform's login cookies, which count only as whole names.
constexpr std::array<QLatin1StringView, 10> credential_words = {
    QLatin1StringView("token"),         QLatin1StringView("cookie"),     QLatin1StringView("secret"),
    QLatin1StringView("password"),      QLatin1StringView("passwd"),     QLatin1StringView("session"),
    QLatin1StringView("authorization"), QLatin1StringView("credential"), QLatin1StringView("a1"),
    QLatin1StringView("webId")};
constexpr std::size_t first_whole_name = 8;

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
  // A JSON object or array: all of it, however deep the secret sits; to the line's end when it
  // does not close.
  if (quote == u'{' || quote == u'[') {
    qsizetype depth = 0;
    bool in_string = false;
    for (qsizetype end = at; end < line.size(); ++end) {
      const QChar c = line[end];
      if (in_string) {
        if (c == u'\\')
          ++end;
        else if (c == u'"')
          in_string = false;
      } else if (c == u'"') {
        in_string = true;
      } else if (c == u'{' || c == u'[') {
        ++depth;
      } else if ((c == u'}' || c == u']') && --depth == 0) {
        return end + 1;
      }
    }
    return line.size();
  }
  // A JSON string inside a JSON string: up to the next escaped quote.
  if (quote == u'\\' && at + 1 < line.size() && line[at + 1] == u'"') {
    const qsizetype close = line.indexOf(QStringLiteral("\\\""), at + 2);
    return close < 0 ? line.size() : close + 2;
  }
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
    bool whole_name = false;
    for (std::size_t i = 0; i < credential_words.size(); ++i) {
      if (next[i] == -1) continue;
      if (next[i] < from) next[i] = line.indexOf(credential_words[i], from, Qt::CaseInsensitive);
      if (next[i] >= 0 && (at < 0 || next[i] < at)) {
        at = next[i];
        word_size = credential_words[i].size();
        whole_name = i >= first_whole_name;
      }
    }
    if (at < 0) break;
    qsizetype name_end = at + word_size;
    while (name_end < line.size() && is_name_char(line[name_end])) ++name_end;
    from = name_end;
    qsizetype name_start = at;
    while (name_start > 0 && is_name_char(line[name_start - 1])) --name_start;
    if (whole_name && (name_start != at || name_end != at + word_size)) continue;
    qsizetype p = name_end;
    if (p + 1 < line.size() && line[p] == u'\\' && line[p + 1] == u'"') ++p;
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
    const QStringView name = QStringView(line).mid(name_start, name_end - name_start);
    const bool whole_rest =
        name.contains(u"cookie", Qt::CaseInsensitive) || name.contains(u"authorization", Qt::CaseInsensitive);
    const qsizetype end = value_end(line, p, whole_rest);
    if (end <= p) continue;
    // The quotes stay, so that the line still reads as what it was.
    qsizetype open = 0;
    qsizetype close = 0;
    if (line[p] == u'"' || line[p] == u'\'') {
      open = 1;
      close = end - 1 > p && line[end - 1] == line[p] ? 1 : 0;
    } else if (line[p] == u'\\') {
      open = 2;
      close = end - 2 > p + 1 && QStringView(line).mid(end - 2, 2) == u"\\\"" ? 2 : 0;
    }
    out += QStringView(line).mid(copied, p + open - copied);
    out += hidden;
    out += QStringView(line).mid(end - close, close);
    copied = from = end;
  }
  if (copied == 0) return line;
  out += QStringView(line).mid(copied);
  return out;
}

}  // namespace

void hide_in_diagnostics(const QString &secret) {
  if (secret.toUtf8().size() < min_secret_bytes) return;
  Secrets &remembered = secrets();
  std::lock_guard guard(remembered.lock);
  for (const QString &form : forms_of(secret)) {
    if (form.size() < key_size || remembered.known.contains(form)) continue;
    if (remembered.known.size() >= max_remembered_forms) return;
    remembered.known.insert(form);
    remembered.by_key.insert(qHash(QStringView(form).first(key_size)), form);
  }
}

QString redact_diagnostic(const QString &line) {
  QString redacted;
  {
    Secrets &remembered = secrets();
    std::lock_guard guard(remembered.lock);
    if (remembered.by_key.isEmpty()) return hide_credentials(line);
    // At each place, the longest remembered form that starts there gives way to the mark.
    qsizetype copied = 0;
    for (qsizetype at = 0; at + key_size <= line.size();) {
      qsizetype match = 0;
      const size_t key = qHash(QStringView(line).mid(at, key_size));
      for (auto it = remembered.by_key.constFind(key); it != remembered.by_key.cend() && it.key() == key; ++it)
        if (it->size() > match && QStringView(line).mid(at).startsWith(*it)) match = it->size();
      if (match == 0) {
        ++at;
        continue;
      }
      redacted += QStringView(line).mid(copied, at - copied);
      redacted += hidden;
      copied = at += match;
    }
    if (copied == 0) return hide_credentials(line);
    redacted += QStringView(line).mid(copied);
  }
  return hide_credentials(redacted);
}

}  // namespace tessivo::local
