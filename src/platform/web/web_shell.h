// The webview shell on Qt WebEngine: windows by label, the persistent web profile, the invoke
// bridge with its access rule, and the hand-over to the default browser.
#pragma once

#include <QHash>
#include <QObject>
#include <QRegularExpression>
#include <atomic>
#include <memory>

#include "platform/command_call.h"
#include "platform/network/passwords.h"
#include "platform/process/memory_release.h"
#include "platform/shell.h"
#include "platform/web/window_events.h"

class QWebEngineNotification;
class QWebEnginePage;
class QWebEngineProfile;

namespace tessivo::platform {

class AssetSchemeHandler;
class WebWindow;

struct ShellConfig {
  // Names the web profile; its storage lives under `data_dir`.
  QString profile_name;
  QString data_dir;
  // Decides, before any command runs, whether a page may call commands at all.
  std::function<bool(const QString &label, const QUrl &page)> command_access;
  // Only addresses matching this are handed to the default browser.
  QRegularExpression open_pattern;
  // What a page of the window with this label may have; asked for each request. Empty: nothing.
  std::function<PagePowers(const QString &label, const QUrl &page)> page_powers;
  // Where the passwords that servers and proxies ask for come from, and which servers may ask at
  // all (any other is refused at once). None: every such request is refused.
  Passwords *passwords = nullptr;
  std::function<bool(const QUrl &address)> may_ask_password;
  // Titles the pages' script dialogs.
  QString product_name;
  // The language pages are told the user reads (navigator.language, Accept-Language), a BCP 47
  // tag; empty: the engine's own choice.
  QString language;
};

struct ShellHandlers {
  std::function<void(Window &, const QString &address)> page_load;
  // A navigation begun at this address ended without a new document.
  std::function<void(Window &, const QUrl &address)> navigation_without_document;
  // Documents that may not stay in the window kept coming within a short time, and the window
  // stopped sending them away.
  std::function<void(Window &)> stray_documents_repeated;
  // The window's page renderer crashed, was killed or ended abnormally: the window shows nothing.
  std::function<void(Window &)> page_died;
  std::function<bool(Window &)> close_requested;  // true: the close goes ahead
  // Where the calls that pass the access rule go. None: every call ends without an answer.
  CommandHandler *commands = nullptr;
  // Shows a notice (a finished download, a page's notification).
  std::function<void(const Notice &)> notice;
  // A notification of a page of this window was clicked: the user wants that window.
  std::function<void(Window &)> notification_clicked;
};

class WebShell : public QObject, public Shell, private WindowEvents {
  Q_OBJECT
 public:
  WebShell(ShellConfig config, ShellHandlers handlers);
  ~WebShell() override;

  Window *window(const QString &label) override;
  std::expected<Window *, QString> create_window(const WindowSettings &settings) override;
  bool post(std::function<void()> work) override;
  Status open_in_browser(const QString &address) override;

  // The shell's own refusal for a page that may not call commands.
  static QString scope_error(const QString &command);

 signals:
  // Every window has been closed: the shell has nothing left to show.
  void last_window_closed();

 private:
  std::expected<QWebEngineProfile *, QString> profile();
  WebWindow *window_of(const QWebEnginePage *page) const;
  PagePowers powers_of(QWebEnginePage *page) const;
  void present(std::unique_ptr<QWebEngineNotification> notification);

  // What its windows tell the shell.
  bool close_requested(WebWindow &window) override;
  void closed(WebWindow &window) override;
  void document_created(WebWindow &window, const QString &address) override;
  void navigation_without_document(WebWindow &window, const QUrl &address) override;
  void stray_documents_repeated(WebWindow &window) override;
  void page_died(WebWindow &window) override;
  // Lets the call through the access rule to the command handler, with the reply that answers
  // the document that called.
  void call(WebWindow &window, const QString &document, int id, const QString &command,
            const QString &args_json) override;
  void settled(WebWindow &window) override;

  ShellConfig config_;
  ShellHandlers handlers_;
  QWebEngineProfile *profile_ = nullptr;
  AssetSchemeHandler *assets_ = nullptr;
  QHash<QString, WebWindow *> windows_;
  std::atomic<bool> accepting_posts_{true};
  MemoryRelease memory_release_;
};

}  // namespace tessivo::platform
