#include "platform/web/page_requests.h"

#include <QMetaEnum>
#include <QWebEngineFileSystemAccessRequest>
#include <QWebEnginePage>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>

#include "platform/web/logging.h"

namespace tessivo::platform {

namespace {

// Every request is answered by the powers of the address that asks; the line says which power
// decided, so that a denial reads as the page's lack of that power.
void log_answer(const char *request, const QUrl &origin, bool granted, const char *power) {
  qCDebug(web_log).noquote() << request << "of" << logged_address(origin) << (granted ? "granted" : "denied") << "by"
                             << (power ? power : "no power a page may have");
}

}  // namespace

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
    const char *power = nullptr;
    switch (permission.permissionType()) {
      case QWebEnginePermission::PermissionType::Notifications:
        granted = has(&PagePowers::notifications);
        power = "its notifications power";
        break;
      case QWebEnginePermission::PermissionType::ClipboardReadWrite:
        granted = has(&PagePowers::clipboard);
        power = "its clipboard power";
        break;
      default:
        break;
    }
    log_answer(QMetaEnum::fromType<QWebEnginePermission::PermissionType>().valueToKey(int(permission.permissionType())),
               permission.origin(), granted, power);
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
                     const bool notifications = feature == QWebEnginePage::Notifications;
                     const bool yes = granted(origin, notifications);
                     log_answer(QMetaEnum::fromType<QWebEnginePage::Feature>().valueToKey(feature), origin, yes,
                                notifications ? "its notifications power" : nullptr);
                     page->setFeaturePermission(
                         origin, feature,
                         yes ? QWebEnginePage::PermissionGrantedByUser : QWebEnginePage::PermissionDeniedByUser);
                   });
#endif
  QObject::connect(page, &QWebEnginePage::fileSystemAccessRequested, page,
                   [](QWebEngineFileSystemAccessRequest request) {
                     log_answer("file system access", request.origin(), false, nullptr);
                     request.reject();
                   });
  QObject::connect(page, &QWebEnginePage::registerProtocolHandlerRequested, page,
                   [](QWebEngineRegisterProtocolHandlerRequest request) {
                     log_answer("protocol handler", request.origin(), false, nullptr);
                     request.reject();
                   });
}

}  // namespace tessivo::platform
