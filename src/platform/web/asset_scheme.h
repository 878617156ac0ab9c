// Serves the local asset origin (platform/asset_origin.h) to the engine.
#pragma once

#include <QWebEngineUrlSchemeHandler>

#include "platform/asset_origin.h"

namespace tessivo::platform {

// Must run before the QApplication is created.
void register_asset_scheme();

// Serves the files under ":/ui/" for GET requests to the asset host; everything else fails.
class AssetSchemeHandler : public QWebEngineUrlSchemeHandler {
  Q_OBJECT
 public:
  using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
  void requestStarted(QWebEngineUrlRequestJob *job) override;
};

}  // namespace tessivo::platform
