// Writing a secret to a file of its own: a new regular file that is the user's alone from its
// creation, whatever stood at its path before (a link, a pipe, a stale file).
#pragma once

#include <QByteArrayView>
#include <QString>
#include <optional>

#include "platform/status.h"

namespace tessivo::platform {

// Removes what is at `path` (a link itself, never what it points to), creates a new regular file
// there that only the user may read and write, and writes `content` into it. On failure
// the system's error text, and no file of this call's making is left at `path`. Something
// that cannot be removed (a directory) fails the call.
Status write_new_private_file(const QString &path, QByteArrayView content);

}  // namespace tessivo::platform
