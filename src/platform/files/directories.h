// The per-user folders the client keeps its data in.
#pragma once

#include <QString>
#include <optional>

namespace tessivo::platform {

// The user's roaming application-data folder: RoamingAppData on Windows, $XDG_DATA_HOME (else
// ~/.local/share) elsewhere. None when the system cannot tell.
std::optional<QString> roaming_data_dir();

// The client's own data folder inside it, named by the application identifier.
std::optional<QString> client_data_dir(const QString &identifier);

// The user's download folder, where the client saves what its pages download and what it exports
// for the user; empty when the system cannot tell.
QString download_dir();

// Keeps an existing folder of the client's to its user alone: on POSIX systems a folder of the
// user's with any access for others is tightened to 0700 (a link is left alone). On Windows the
// user's profile folder already keeps other users out.
void keep_private(const QString &folder);

}  // namespace tessivo::platform
