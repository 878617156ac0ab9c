// Hands an address to the operating system's default handler (the default browser), and shows
// the user a file of theirs in the system's file manager.
#pragma once

#include "platform/shell.h"

#include <QRegularExpression>

namespace tessivo::platform {

// Only addresses that match `allowed` are handed over; the rest are refused with an error.
Status open_in_default_browser(const QString &address, const QRegularExpression &allowed);

// Opens the folder that holds `file` in the file manager, the file selected where the system can
// (Explorer on Windows, Finder on macOS); elsewhere the folder goes to its default handler.
Status show_in_file_manager(const QString &file);

}  // namespace tessivo::platform
