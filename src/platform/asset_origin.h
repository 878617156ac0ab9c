// The local asset origin: the client's embedded pages are served from compiled-in resources on a
// secure custom scheme with one fixed host (platform/web/asset_scheme.h serves it), since Qt
// WebEngine cannot serve https itself.
#pragma once

#include <QString>
#include <QUrl>

namespace tessivo::platform {

inline constexpr char asset_scheme[] = "tessivo";
inline constexpr char asset_host[] = "localhost";

// The address of an embedded asset, such as "/index.html".
QUrl asset_url(const QString &path);

}  // namespace tessivo::platform
