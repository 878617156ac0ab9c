#include "platform/web/page_requests.h"

#include <QWebEngineFileSystemAccessRequest>
#include <QWebEnginePage>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>

namespace tessivo::platform {

void answer_page_requests(QWebEnginePage *page, std::function<PagePowers(const QUrl &page)> powers) {
  const auto clipboard_for = [page, powers](const QUrl &address) {
    const bool allowed = powers && powers(address).clipboard;
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, allowed);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste, allowed);
  };
  clipboard_for(page->url());
  QObject::connect(page, &QWebEnginePage::urlChanged, page, clipboard_for);

  QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                   [page, powers](const QUrl &origin, QWebEnginePage::Feature feature) {
                     const bool granted =
                         feature == QWebEnginePage::Notifications && powers && powers(origin).notifications;
                     page->setFeaturePermission(
                         origin, feature,
                         granted ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
                   });
  QObject::connect(page, &QWebEnginePage::fileSystemAccessRequested, page,
                   [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  QObject::connect(page, &QWebEnginePage::registerProtocolHandlerRequested, page,
                   [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

}  // namespace tessivo::platform
