// The program's own options, answered before anything is built: no window, no tray, no
// hand-over to a running copy, no display needed. Every other argument is left to the engine.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tessivo::app {

// What `--version` or `--help` (`-h`) asks the program to print before it ends with 0; none when
// the command line (program name first) holds neither. The first of them counts.
std::optional<QString> early_answer(const QStringList &arguments);

}  // namespace tessivo::app
