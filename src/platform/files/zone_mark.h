// The mark a browser gives a download on Windows: the internet zone, and where the file came from.
// With it, SmartScreen checks a program before it runs and Office opens a document in protected
// view; without it, a file from the service would be trusted like one the user made.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "platform/status.h"

namespace tessivo::platform {

// The mark's text, as Chromium writes it: "[ZoneTransfer]", "ZoneId=3", the page that offered the
// file as "ReferrerUrl", the file's own address as "HostUrl". Addresses lose their user name and
// password; a data: or blob: address, which means nothing outside the browser, is given as the
// origin that made it (`page` for data:).
QByteArray zone_identifier(const QUrl &source, const QUrl &page);

// Marks the file at `path`. Only Windows has such marks; elsewhere there is nothing to do.
Status mark_from_internet(const QString &path, const QUrl &source, const QUrl &page);

}  // namespace tessivo::platform
