#include "local/log_redaction.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QUrl>
#include <algorithm>
#include <array>
#include <mutex>
#include <vector>

#include "local/secret_index.h"

namespace tessivo::local {

namespace {

constexpr QStringView hidden = hidden_mark;

// Shorter texts would hide ordinary words; every secret handed in here is far longer.
constexpr qsizetype min_secret_bytes = 8;
// The same for a form: three Chinese characters make an ordinary word (the mark is one).
constexpr qsizetype min_form_chars = 4;
// Every token of the process is kept (a helper started long ago may still print its own); these
// only bound what a page that sends token after token can make the process hold. The index
// takes about 20 bytes a character, so the second holds it near 20 MiB, with room for the first's
// 16 384 forms at 64 characters each (node tokens are shorter still).
constexpr qsizetype max_remembered_forms = 1 << 14;
constexpr qsizetype max_remembered_chars = 1 << 20;
// Building one index over every kept form for each new secret would make a page that sends token
// after token pay again for all the ones before. The newest forms get a small index of their own,
// folded into the whole once their size passes the square root of `recent_fold` times the whole's:
// a new secret then costs in proportion to that root, and a line is read by two indexes at most.
constexpr qsizetype recent_fold = 64;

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

// The user name and password an address carries before its host (https://name:password@host/,
// a proxy given as an engine switch, say): whatever stands between "://" and an "@" that comes
// before the address's path, query or end. Each scan stops at the next "/", so the line is read
// once.
QString hide_address_credentials(const QString &line) {
  QString out;
  qsizetype copied = 0;  // line[0, copied) is in `out`
  for (qsizetype from = line.indexOf(QLatin1StringView("://")); from >= 0;
       from = line.indexOf(QLatin1StringView("://"), from)) {
    const qsizetype start = from + 3;
    qsizetype end = start;
    while (end < line.size() && line[end] != u'@' && !line[end].isSpace() &&
           !QStringView(u"/?#\"'<>").contains(line[end]))
      ++end;
    from = end;
    if (end == start || end >= line.size() || line[end] != u'@') continue;
    out += QStringView(line).mid(copied, start - copied);
    out += hidden;
    copied = end;
  }
  if (copied == 0) return line;
  out += QStringView(line).mid(copied);
  return out;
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

SecretSet &diagnostic_secrets() {
  // Never destroyed: the toolkit may still write a line, through the filter, while static objects
  // are torn down.
  static SecretSet *const secrets = new SecretSet;
  return *secrets;
}

}  // namespace

struct SecretSet::State {
  mutable std::mutex lock;
  QSet<QString> known;
  QStringList forms;            // every form kept, in the order they came
  qsizetype settled_forms = 0;  // forms[0, settled_forms) are in `settled`, the rest in `recent`
  qsizetype kept_chars = 0;
  qsizetype recent_chars = 0;
  // Replaced whole, never changed: a line is read outside the lock by the indexes it found.
  std::shared_ptr<const SecretIndex> settled;
  std::shared_ptr<const SecretIndex> recent;
};

SecretSet::SecretSet() : state_(std::make_unique<State>()) {}

SecretSet::~SecretSet() = default;

void SecretSet::add(const QString &secret) {
  if (secret.toUtf8().size() < min_secret_bytes) return;
  const QStringList forms = forms_of(secret);
  State &state = *state_;
  std::lock_guard guard(state.lock);
  bool added = false;
  for (const QString &form : forms) {
    if (form.size() < min_form_chars || state.known.contains(form)) continue;
    if (state.known.size() >= max_remembered_forms || state.kept_chars + form.size() > max_remembered_chars) break;
    state.known.insert(form);
    state.forms << form;
    state.kept_chars += form.size();
    state.recent_chars += form.size();
    added = true;
  }
  if (!added) return;
  if (state.recent_chars * state.recent_chars > recent_fold * state.kept_chars) {
    state.settled = std::make_shared<const SecretIndex>(state.forms);
    state.settled_forms = state.forms.size();
    state.recent.reset();
    state.recent_chars = 0;
  } else {
    state.recent = std::make_shared<const SecretIndex>(state.forms.mid(state.settled_forms));
  }
}

QString SecretSet::hide_in(const QString &line) const {
  std::shared_ptr<const SecretIndex> settled;
  std::shared_ptr<const SecretIndex> recent;
  {
    std::lock_guard guard(state_->lock);
    settled = state_->settled;
    recent = state_->recent;
  }
  if (!settled && !recent) return line;
  std::vector<qint32> longest(std::size_t(line.size()), 0);
  for (const auto &index : {settled, recent})
    if (index) index->mark_longest(line, longest);
  // Every character some form covers is hidden; forms that overlap give one mark, forms that
  // only touch one each, as each would alone.
  QString out;
  qsizetype copied = 0;      // line[0, copied) is in `out`
  qsizetype start = -1;      // where the covered stretch being read began
  qsizetype covered_to = 0;  // and where it ends so far
  for (qsizetype at = 0; at < line.size(); ++at) {
    const qint32 size = longest[std::size_t(at)];
    if (size == 0) continue;
    if (start >= 0 && at < covered_to) {
      covered_to = std::max(covered_to, at + size);
      continue;
    }
    if (start >= 0) {
      out += QStringView(line).mid(copied, start - copied);
      out += hidden;
      copied = covered_to;
    }
    start = at;
    covered_to = at + size;
  }
  if (start < 0) return line;
  out += QStringView(line).mid(copied, start - copied);
  out += hidden;
  out += QStringView(line).mid(covered_to);
  return out;
}

QString SecretSet::redact(const QString &line) const {
  return hide_credentials(hide_address_credentials(hide_in(line)));
}

QStringList SecretSet::kept_forms() const {
  std::lock_guard guard(state_->lock);
  return state_->forms;
}

void hide_in_diagnostics(const QString &secret) {
  diagnostic_secrets().add(secret);
}

QString redact_diagnostic(const QString &line) {
  return diagnostic_secrets().redact(line);
}

}  // namespace tessivo::local
