// Switches the engine takes from the environment when it starts: how a page behaves while its
// window is hidden, and whether anything outside the client may drive the engine.
#pragma once

#include <QString>
#include <QStringList>

namespace tessivo::platform {

// What add_engine_switches found, for the log: a support bundle then shows how the engine ran.
struct EngineSwitches {
  // The switches the user set in QTWEBENGINE_CHROMIUM_FLAGS and the engine was given, as
  // engine_switch_text writes them.
  QString users;
  // What was taken away because it opens a remote control channel into the engine: the variable
  // QTWEBENGINE_REMOTE_DEBUGGING with its value, such switches from QTWEBENGINE_CHROMIUM_FLAGS and
  // from the program's arguments. Empty when remote debugging is allowed or nothing asked for it.
  QStringList refused;
};

// Sets in the environment, where the user has not, what the engine adds there itself when it
// starts. Must run before the process starts a thread (add_engine_switches calls it).
void settle_engine_environment();

// Adds the client's switches to QTWEBENGINE_CHROMIUM_FLAGS, after any the user set there. Without
// `remote_debugging` it first removes every way to open the engine's remote debugging from the
// environment and from argv (argc shrinks). Must run before the application and the first web
// profile or page are made.
EngineSwitches add_engine_switches(bool remote_debugging, int &argc, char **argv);

// The switches as the engine reads QTWEBENGINE_CHROMIUM_FLAGS: words split at spaces, where a
// double quote starts or ends a stretch in which spaces belong to the word, and is itself dropped.
// An empty word ("" alone), which the engine takes as no switch at all, is left out.
QStringList split_engine_switches(const QString &text);
// The text that split_engine_switches reads back as exactly `switches`.
QString engine_switch_text(const QStringList &switches);

// Which of the words open or widen a remote control channel into the engine (DevTools on a port
// or a pipe, and who may connect to it); a value written as the next word goes with its switch.
// The rest keep their order.
struct RemoteControlSplit {
  QStringList kept;
  QStringList refused;
};
RemoteControlSplit split_remote_control(const QStringList &words);

}  // namespace tessivo::platform
