#include "platform/web/asset_scheme.h"

#include <QBuffer>
#include <QFile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace tessivo::platform {

void register_asset_scheme() {
  QWebEngineUrlScheme scheme(asset_scheme);
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Secure, so the pages are secure contexts like the https pages they stand in for.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

namespace {

QByteArray content_type_for(const QString &path) {
  if (path.endsWith(QLatin1String(".html"))) return "text/html;charset=utf-8";
  if (path.endsWith(QLatin1String(".js"))) return "text/javascript;charset=utf-8";
  if (path.endsWith(QLatin1String(".png"))) return "image/png";
  return "application/octet-stream";
}

}  // namespace

void AssetSchemeHandler::requestStarted(QWebEngineUrlRequestJob *job) {
  const QUrl url = job->requestUrl();
  if (job->requestMethod() != "GET" || url.host() != QLatin1String(asset_host)) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  QString path = url.path();
  if (path.isEmpty() || path == QLatin1String("/")) path = QStringLiteral("/index.html");
  // Resource paths have no "..", but an address can; never let one climb out of ui/.
  if (path.contains(QLatin1String("/.."))) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  QFile file(QStringLiteral(":/ui") + path);
  if (!file.open(QIODevice::ReadOnly)) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  auto *buffer = new QBuffer(job);
  buffer->setData(file.readAll());
  buffer->open(QIODevice::ReadOnly);
  job->reply(content_type_for(path), buffer);
}

}  // namespace tessivo::platform
