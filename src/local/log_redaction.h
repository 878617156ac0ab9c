// What of the local components must never reach a diagnostic line: the node tokens the client
// was given, and credentials a helper may print in the raw output lines the client quotes.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <memory>

namespace tessivo::local {

// What a hidden secret or credential value gives way to.
inline constexpr QStringView hidden_mark = u"[已隐藏]";

// From now on `secret` is hidden wherever it stands in a diagnostic line. Every one is kept (up
// to a bound only a flood reaches): a running worker may still print the token it was started
// with after a newer one came.
void hide_in_diagnostics(const QString &secret);

// The line with every remembered secret, every credential-like value (the value after a name
// such as token, cookie, password or session and a `:` or `=`) and the user and password of every
// address (`https://name:password@host`) replaced by a mark. Takes time in
// proportion to the line, however the line is made and however many secrets are remembered.
QString redact_diagnostic(const QString &line);

// The secrets behind the two functions above; a test keeps a set of its own. Safe to use from
// several threads at once.
class SecretSet {
 public:
  SecretSet();
  ~SecretSet();
  SecretSet(const SecretSet &) = delete;
  SecretSet &operator=(const SecretSet &) = delete;

  // Every form in which `secret` may come back in a line is kept, unless the set is full.
  void add(const QString &secret);
  // The line with every stretch that kept forms cover replaced by `hidden_mark`, one mark for
  // forms that overlap.
  QString hide_in(const QString &line) const;
  // hide_in(), then every credential-like value and address credential replaced too.
  QString redact(const QString &line) const;
  // The forms kept, in the order they came.
  QStringList kept_forms() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tessivo::local
