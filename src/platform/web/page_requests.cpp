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

  const auto granted = [powers](const QUrl &origin, bool notifications) {
    return notifications && powers && powers(origin).notifications;
  };
  // Qt 6.8 asks through a permission object and deprecates the page's feature signal, which 6.4
  // alone has. Either way a request is answered at once.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  QObject::connect(page, &QWebEnginePage::permissionRequested, page, [granted](QWebEnginePermission permission) {
    if (granted(permission.origin(),
                permission.permissionType() == QWebEnginePermission::PermissionType::Notifications))
      permission.grant();
    else
      permission.deny();
  });
#else
  QObject::connect(page, &QWebEnginePage::featurePermissionRequested, page,
                   [page, granted](const QUrl &origin, QWebEnginePage::Feature feature) {
                     page->setFeaturePermission(origin, feature,
                                                granted(origin, feature == QWebEnginePage::Notifications)
                                                    ? QWebEnginePage::PermissionGrantedByUser
                                                    : QWebEnginePage::PermissionDeniedByUser);
                   });
#endif
  QObject::connect(page, &QWebEnginePage::fileSystemAccessRequested, page,
                   [](QWebEngineFileSystemAccessRequest request) { request.reject(); });
  QObject::connect(page, &QWebEnginePage::registerProtocolHandlerRequested, page,
                   [](QWebEngineRegisterProtocolHandlerRequest request) { request.reject(); });
}

}  // namespace tessivo::platform
