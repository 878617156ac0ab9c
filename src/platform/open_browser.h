// Hands an address to the operating system's default handler (the default browser).
#pragma once

#include "platform/shell.h"

#include <QRegularExpression>

namespace tessivo::platform {

// Only addresses that match `allowed` are handed over; the rest are refused with an error.
Status open_in_default_browser(const QString &address, const QRegularExpression &allowed);

}  // namespace tessivo::platform
