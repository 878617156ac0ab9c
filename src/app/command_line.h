// The program's own options, answered before anything is built: no window, no tray, no
// hand-over to a running copy, no display needed. Every other argument is left to Qt.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tessivo::app {

// What `--version` or `--help` (`-h`) asks the program to print before it ends with 0; none when
// the command line (program name first) holds neither. The first of them counts. The help says
// what a build with or without `remote_debugging` (build::remote_debugging) does with it.
std::optional<QString> early_answer(const QStringList &arguments, bool remote_debugging);

// What the user's login starts the client with (its autostart entry, its Run value): the client
// then comes up in the tray.
inline const QString start_at_login_argument = QStringLiteral("--autostart");
// What support asks a user to start the client with: the debug lines of every layer go into the
// log, and so into the support bundle.
inline const QString debug_log_argument = QStringLiteral("--debug-log");

// Whether the command line holds `argument` (one of the two above). It is taken out of argv (argc
// shrinks), before Qt, which is given every other argument, reads them.
bool take_argument(int &argc, char **argv, const QString &argument);

}  // namespace tessivo::app
