#include "platform/web/engine_switches.h"

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace tessivo::platform {

namespace {

// The workbench is a web application that must keep working while the user has it in the tray:
// its timers and callbacks go on as in a shown page. Without these the engine aligns a hidden
// page's timers to whole seconds (ten chained 50 ms timers took 3.3 s instead of 0.5 s), and
// after five minutes hidden runs them once a minute. Qt WebEngine 6.4 takes such switches from
// this variable only, not from the application's arguments.
constexpr char switches[] = "--disable-background-timer-throttling --disable-features=IntensiveWakeUpThrottling";
constexpr char flags_variable[] = "QTWEBENGINE_CHROMIUM_FLAGS";
// Read by the engine itself when it starts: a DevTools server on that port (or address:port).
constexpr char debugging_variable[] = "QTWEBENGINE_REMOTE_DEBUGGING";

// The engine's DevTools server takes a port (and an address), and Chromium also offers it on a
// pipe and lets the origins it accepts be widened. Whoever reaches such a channel drives every
// page, the workbench's native commands included, so none of these may come from outside.
bool opens_remote_control(const QString &word) {
  // Chromium reads "--name", "-name" and, on Windows, "/name", and compares names in lower case
  // there; taking every form everywhere only drops a word the engine would ignore anyway.
  QStringView name(word);
  if (name.startsWith(QLatin1String("--")))
    name = name.sliced(2);
  else if (name.startsWith(u'-') || name.startsWith(u'/'))
    name = name.sliced(1);
  else
    return false;
  name = name.left(name.indexOf(u'='));
  return name.startsWith(QLatin1String("remote-debugging"), Qt::CaseInsensitive) ||
         name.compare(QLatin1String("remote-allow-origins"), Qt::CaseInsensitive) == 0;
}

bool looks_like_switch(const QString &word) {
  return word.startsWith(u'-') || word.startsWith(u'/');
}

// For each word, whether it goes: a switch of opens_remote_control, and the word after one
// written without "=" unless that is a switch itself ("--remote-debugging-port 9222").
QList<bool> remote_control_words(const QStringList &words) {
  QList<bool> refused(words.size(), false);
  for (qsizetype i = 0; i < words.size(); ++i) {
    if (!opens_remote_control(words[i])) continue;
    refused[i] = true;
    if (!words[i].contains(u'=') && i + 1 < words.size() && !looks_like_switch(words[i + 1])) refused[++i] = true;
  }
  return refused;
}

}  // namespace

QStringList split_engine_switches(const QString &text) {
  // The engine's own reading (Qt WebEngine's parseEnvCommandLine, the same in 6.4 and 6.8), so
  // that what is dropped and logged here is what the engine would have taken.
  QStringList words;
  QString word;
  bool quoted = false;
  for (const QChar c : text) {
    if (c == u'"') {
      quoted = !quoted;
    } else if (c == u' ' && !quoted) {
      if (!word.isEmpty()) words << word;
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.isEmpty()) words << word;
  return words;
}

QString engine_switch_text(const QStringList &words) {
  QStringList written;
  for (const QString &word : words) written << (word.contains(u' ') ? u'"' + word + u'"' : word);
  return written.join(u' ');
}

RemoteControlSplit split_remote_control(const QStringList &words) {
  RemoteControlSplit split;
  const QList<bool> refused = remote_control_words(words);
  for (qsizetype i = 0; i < words.size(); ++i) (refused[i] ? split.refused : split.kept) << words[i];
  return split;
}

void settle_engine_environment() {
  // The engine adds this one (for Mesa's compressed textures) on the main thread as it starts,
  // while the readiness check, begun at process start on a thread of its own, reads the
  // environment through the system's proxy library. A variable added then may move the
  // environment's list from under that reader, and the process dies in getenv (seen: SIGSEGV in
  // libproxy's first lookup, about one start in a hundred on a loaded machine). Set before any
  // thread runs, the engine's own write only replaces its value.
  constexpr char mesa_s3tc[] = "force_s3tc_enable";
  if (!qEnvironmentVariableIsSet(mesa_s3tc)) qputenv(mesa_s3tc, "true");
}

EngineSwitches add_engine_switches(bool remote_debugging, int &argc, char **argv) {
  settle_engine_environment();
  EngineSwitches found;
  QByteArray flags = qgetenv(flags_variable);
  QStringList users = split_engine_switches(QString::fromLocal8Bit(flags));
  if (!remote_debugging) {
    if (!qEnvironmentVariableIsEmpty(debugging_variable))
      found.refused << QString::fromLatin1(debugging_variable) + u'=' + qEnvironmentVariable(debugging_variable);
    qunsetenv(debugging_variable);

    RemoteControlSplit split = split_remote_control(users);
    if (!split.refused.isEmpty()) {
      users = split.kept;
      flags = engine_switch_text(users).toLocal8Bit();
      found.refused += split.refused;
    }

    // The engine reads no argument while QTWEBENGINE_CHROMIUM_FLAGS is set, which it always is
    // below; these go too, so that no later change of that makes them count.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
    const QList<bool> refused = remote_control_words(arguments);
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
      if (refused[i - 1])
        found.refused << arguments[i - 1];
      else
        argv[kept++] = argv[i];
    }
    if (argc > kept) {
      argc = kept;
      argv[argc] = nullptr;
    }
  }
  found.users = engine_switch_text(users);
  if (!flags.isEmpty()) flags += ' ';
  qputenv(flags_variable, flags + switches);
  return found;
}

}  // namespace tessivo::platform
