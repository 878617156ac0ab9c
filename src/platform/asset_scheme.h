// The local asset origin: the client's embedded pages are served from compiled-in resources on a
// secure custom scheme with one fixed host, since Qt WebEngine cannot serve https itself.
#pragma once

#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

namespace tessivo::platform {

inline constexpr char asset_scheme[] = "tessivo";
inline constexpr char asset_host[] = "localhost";

// Must run before the QApplication is created.
void register_asset_scheme();

// The address of an embedded asset, such as "/index.html".
QUrl asset_url(const QString &path);

// Serves the files under ":/ui/" for GET requests to the asset host; everything else fails.
class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob *job) override;
};

}  // namespace tessivo::platform
