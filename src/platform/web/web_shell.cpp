#include "platform/web/web_shell.h"

#include <QCoreApplication>
#include <QDir>
#include <QPointer>
#include <QSettings>
#include <QThread>
#include <QWebEngineNotification>
#include <QWebEngineProfile>

#include "platform/desktop/open_browser.h"
#include "platform/files/directories.h"
#include "platform/messages.h"
#include "platform/web/asset_scheme.h"
#include "platform/web/context_menu.h"
#include "platform/web/downloads.h"
#include "platform/web/find_bar.h"
#include "platform/web/logging.h"
#include "platform/web/page_passwords.h"
#include "platform/web/page_printing.h"
#include "platform/web/page_requests.h"
#include "platform/web/page_zoom.h"
#include "platform/web/place_keeper.h"
#include "platform/web/ui_language.h"
#include "platform/web/web_window.h"

namespace tessivo::platform {

WebShell::WebShell(ShellConfig config, ShellHandlers handlers)
    : config_(std::move(config)), handlers_(std::move(handlers)) {
  // Work posted once the loop is winding down would never run; callers are told instead.
  if (auto *app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] { accepting_posts_ = false; });
}

WebShell::~WebShell() {
  // Windows go before the profile they were created with.
  for (WebWindow *window : std::as_const(windows_)) delete window;
  windows_.clear();
}

QString WebShell::scope_error(const QString &command) {
  return QStringLiteral("command %1 not allowed on this page").arg(command);
}

std::expected<QWebEngineProfile *, QString> WebShell::profile() {
  if (profile_) return profile_;
  // The workbench keeps its login and settings in cookies and web storage, which must survive a
  // restart as they would in a browser: a named profile on disk, not Qt's off-the-record default.
  const QString storage = QDir(config_.data_dir).filePath(QStringLiteral("webview"));
  if (config_.data_dir.isEmpty() || !QDir().mkpath(storage))
    return std::unexpected(msg::no_web_data_folder.arg(QDir::toNativeSeparators(storage)));
  // The workbench's session (its login cookies) lives here.
  keep_private(config_.data_dir);
  keep_private(storage);
  profile_ = new QWebEngineProfile(config_.profile_name, this);
  profile_->setPersistentStoragePath(storage);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  // Qt 6.8 would keep the answers to permission requests on disk and stop asking. They come from
  // the client's rule for the page (platform/web/page_requests.cpp) and last for the run, as on
  // Qt 6.4, so that a rule of a later version is never outvoted by an answer an older one stored.
  profile_->setPersistentPermissionsPolicy(QWebEngineProfile::PersistentPermissionsPolicy::StoreInMemory);
#endif
  if (!config_.language.isEmpty()) profile_->setHttpAcceptLanguage(accept_language_for(config_.language));
  assets_ = new AssetSchemeHandler(profile_);
  profile_->installUrlSchemeHandler(asset_scheme, assets_);
  new DownloadSaver(profile_,
                    {.allowed = [this](QWebEnginePage *page) { return powers_of(page).downloads; },
                     .notice =
                         [this](const Notice &notice) {
                           if (handlers_.notice) handlers_.notice(notice);
                         }},
                    profile_);
  profile_->setNotificationPresenter(
      [this](std::unique_ptr<QWebEngineNotification> notification) { present(std::move(notification)); });
  return profile_;
}

WebWindow *WebShell::window_of(const QWebEnginePage *page) const {
  for (WebWindow *window : windows_)
    if (window->page() == page) return window;
  return nullptr;
}

PagePowers WebShell::powers_of(QWebEnginePage *page) const {
  const WebWindow *window = page ? window_of(page) : nullptr;
  if (!window || !config_.page_powers) return {};
  return config_.page_powers(window->label(), page->url());
}

void WebShell::present(std::unique_ptr<QWebEngineNotification> notification) {
  // The engine asks only for origins that were granted the permission; the window it came from
  // is the one of that origin that may notify.
  WebWindow *from = nullptr;
  for (WebWindow *window : std::as_const(windows_))
    if (window->page()->url().adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) ==
            notification->origin().adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment) &&
        powers_of(window->page()).notifications)
      from = window;
  if (!from || !handlers_.notice) return;
  std::shared_ptr<QWebEngineNotification> shown(std::move(notification));
  shown->show();
  QPointer<WebWindow> window(from);
  handlers_.notice({shown->title(), shown->message(), [this, shown, window] {
                      shown->click();
                      if (window && handlers_.notification_clicked) handlers_.notification_clicked(*window);
                    }});
}

Window *WebShell::window(const QString &label) {
  return windows_.value(label, nullptr);
}

std::expected<Window *, QString> WebShell::create_window(const WindowSettings &settings) {
  if (windows_.contains(settings.label))
    return std::unexpected(QStringLiteral("a window labelled %1 already exists").arg(settings.label));
  auto web_profile = profile();
  if (!web_profile) return std::unexpected(web_profile.error());

  auto *window = new WebWindow(*web_profile, settings, *this);
  attach_context_menu(window);
  window->set_page_setup([this, label = settings.label](QWebEnginePage *page) {
    if (auto *shell_page = qobject_cast<ShellPage *>(page)) shell_page->product_name = config_.product_name;
    answer_page_requests(page, [this, label](const QUrl &address) {
      return config_.page_powers ? config_.page_powers(label, address) : PagePowers{};
    });
    answer_page_passwords(page, config_.passwords, config_.may_ask_password);
  });
  const QString file = QDir(config_.data_dir).filePath(QStringLiteral("window-settings.ini"));
  if (settings.browser_tools) {
    FindBar::attach(window);
    attach_printing(window);
    const QString key = QStringLiteral("zoom/") + settings.label;
    PageZoom::attach(window, QSettings(file, QSettings::IniFormat).value(key, 1.0).toDouble(),
                     [file, key](double factor) { QSettings(file, QSettings::IniFormat).setValue(key, factor); });
  }
  if (settings.remembers_geometry) {
    const QString geometry_key = QStringLiteral("geometry/") + settings.label;
    const QString maximized_key = QStringLiteral("maximized/") + settings.label;
    const QSettings stored(file, QSettings::IniFormat);
    std::optional<WindowPlace> place;
    // Anything but a rectangle (a hand-edited value, say) is no place: the window keeps its own.
    if (const QVariant geometry = stored.value(geometry_key); geometry.typeId() == QMetaType::QRect)
      place = WindowPlace{geometry.toRect(), stored.value(maximized_key, false).toBool()};
    PlaceKeeper::attach(window, place, [file, geometry_key, maximized_key](const WindowPlace &kept) {
      QSettings settings(file, QSettings::IniFormat);
      settings.setValue(geometry_key, kept.geometry);
      settings.setValue(maximized_key, kept.maximized);
    });
  }
  windows_.insert(settings.label, window);
  return window;
}

bool WebShell::close_requested(WebWindow &window) {
  return !handlers_.close_requested || handlers_.close_requested(window);
}

void WebShell::closed(WebWindow &window) {
  if (windows_.value(window.label()) == &window) windows_.remove(window.label());
  memory_release_.after_activity();
  if (windows_.isEmpty()) emit last_window_closed();
}

void WebShell::document_created(WebWindow &window, const QString &address) {
  memory_release_.after_activity();
  if (handlers_.page_load) handlers_.page_load(window, address);
}

void WebShell::navigation_without_document(WebWindow &window, const QUrl &address) {
  if (handlers_.navigation_without_document) handlers_.navigation_without_document(window, address);
}

void WebShell::stray_documents_repeated(WebWindow &window) {
  if (handlers_.stray_documents_repeated) handlers_.stray_documents_repeated(window);
}

void WebShell::page_died(WebWindow &window) {
  if (handlers_.page_died) handlers_.page_died(window);
}

void WebShell::settled(WebWindow &) {
  memory_release_.after_activity();
}

void WebShell::call(WebWindow &window, const QString &document, int id, const QString &command,
                    const QString &args_json) {
  QPointer<WebWindow> target(&window);
  Reply reply(
      [target, document, id](bool ok, const QString &payload) {
        // Answers may come from any thread and after the window is gone. The window is only
        // looked at on the main thread, where it is deleted; another thread hands the answer to
        // the application object, which outlives every window.
        auto deliver = [target, document, id, ok, payload] {
          if (target) target->answer(document, id, ok, payload);
        };
        QCoreApplication *app = QCoreApplication::instance();
        if (!app) return;
        if (QThread::currentThread() == app->thread())
          deliver();
        else
          QMetaObject::invokeMethod(app, std::move(deliver), Qt::QueuedConnection);
      },
      command);
  const Caller caller{window.label(), window.url(), document};
  if (!caller.url || !config_.command_access || !config_.command_access(caller.label, *caller.url)) {
    qCDebug(web_log).noquote() << "command" << command << "of window" << caller.label
                               << "refused at the access gate: its page may not call commands; page"
                               << logged_address(caller.url);
    reply.reject(scope_error(command));
    return;
  }
  if (handlers_.commands) handlers_.commands->command(CommandCall{command, args_json.toUtf8(), caller}, reply);
}

bool WebShell::post(std::function<void()> work) {
  if (!accepting_posts_ || !QCoreApplication::instance()) return false;
  return QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

Status WebShell::open_in_browser(const QString &address) {
  return open_in_default_browser(address, config_.open_pattern);
}

}  // namespace tessivo::platform
