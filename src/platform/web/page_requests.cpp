#include "platform/web/page_requests.h"

#include <QWebEngineFileSystemAccessRequest>
#include <QWebEnginePage>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>

namespace tessivo::platform {

void answer_page_requests(QWebEnginePage *page, std::function<PagePowers(const QUrl &page)> powers) {
  // The engine's clipboard settings hold for the page and every frame in it, a third party's
  // among them. JavascriptCanPaste is never set: it would give every frame the paste command
  // (which no browser gives a page) and the clipboard's contents with it.
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  // Without the settings, Qt 6.8 asks for the clipboard by the origin of the frame that reads or
  // writes it, and the answer below decides.
  QObject::connect(page, &QWebEnginePage::permissionRequested, page, [powers](QWebEnginePermission permission) {
    const auto has = [&](bool PagePowers::*power) { return powers && powers(permission.origin()).*power; };
    bool granted = false;
    switch (permission.permissionType()) {
      case QWebEnginePermission::PermissionType::Notifications:
        granted = has(&PagePowers::notifications);
        break;
      case QWebEnginePermission::PermissionType::ClipboardReadWrite:
        granted = has(&PagePowers::clipboard);
        break;
      default:
        break;
    }
    // Answered at once either way: a request left pending is one the page waits on for ever.
    if (granted)
      permission.grant();
    else
      permission.deny();
  });
#else
  // Qt 6.4 grants writing by the page-wide setting alone, for the address that has the power
  // (a frame of another origin is kept from it by the engine's permissions policy); the page's
  // main frame reads through its bridge instead (invoke_bridge.js).
  const auto clipboard_for = [page, powers](const QUrl &address) {
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard,
                                   powers && powers(address).clipboard);
  };
  clipboard_for(page->url());
  QObject::connect(page, &QWebEnginePage::urlChanged, page, clipboard_for);

  const auto granted = [powers](const QUrl &origin, bool notifications) {
    return notifications && powers && powers(origin).notifications;
  };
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
