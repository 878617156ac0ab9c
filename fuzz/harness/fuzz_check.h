// What every fuzz target shares: a failed property ends the run the way a crash does, with the
// property and the values that broke it, so libFuzzer keeps the input.
#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QString>
#include <cstdio>
#include <cstdlib>

namespace tessivo::fuzz {

[[noreturn]] inline void fail(const char *property, const char *file, int line, const QString &detail) {
  std::fprintf(stderr, "\n==fuzz== property broken at %s:%d: %s\n", file, line, property);
  if (!detail.isEmpty()) std::fprintf(stderr, "==fuzz== %s\n", detail.toUtf8().constData());
  std::fflush(stderr);
  std::abort();
}

// Some of the client's code wants an application object (timers, deferred deletes); the
// targets never run its event loop.
inline void ensure_application() {
  static int argc = 1;
  static char name[] = "tessivo-fuzz";
  static char *argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// How a text looks in a failure message: escaped, so control characters and lone surrogates show.
inline QString shown(const QString &text) {
  QString out;
  for (const QChar c : text) {
    if (c.unicode() >= 0x20 && c.unicode() < 0x7F && c != u'\\')
      out += c;
    else
      out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
  }
  return out;
}

inline QString shown(const QByteArray &bytes) {
  return QString::fromLatin1(bytes.toPercentEncoding());
}

}  // namespace tessivo::fuzz

#define FUZZ_CHECK(condition, detail)                                                \
  do {                                                                               \
    if (!(condition)) ::tessivo::fuzz::fail(#condition, __FILE__, __LINE__, detail); \
  } while (false)
