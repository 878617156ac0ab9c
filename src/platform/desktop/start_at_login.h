// Starting a program when its user logs in: an XDG autostart entry on Linux and the other free
// desktops, the user's Run key on Windows. Only the user's own settings are touched.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

#include "platform/status.h"

namespace tessivo::platform {

struct LoginStart {
  QString name;      // what the desktop shows; on Windows the Run value's name
  QString entry_id;  // the autostart entry's file name without ".desktop", a reverse-DNS name
  QString icon;      // the entry's icon name; empty: none
  QString program;   // absolute path of the program
  QStringList arguments;
};

// Whether the user's login starts this program. An entry that starts another program (say, one an
// older install left at another path), one the user turned off, or one that cannot be read counts
// as off: turning it on writes it afresh.
bool starts_at_login(const LoginStart &start);

// Makes the user's login start the program, or no longer start it. The error says why not.
Status set_start_at_login(const LoginStart &start, bool on);

// The autostart entry's file: $XDG_CONFIG_HOME/autostart (else ~/.config/autostart) on the free
// desktops; empty where there is no such file or no home to put it in.
QString autostart_entry_path(const QString &entry_id);

// An Exec value of a desktop entry that runs `program` with `arguments`, every part quoted and
// escaped as freedesktop.org's desktop entry format asks, and the parts such a value runs (program
// first); none when the value cannot be read.
QString desktop_exec_value(const QString &program, const QStringList &arguments);
std::optional<QStringList> desktop_exec_arguments(const QString &value);

}  // namespace tessivo::platform
