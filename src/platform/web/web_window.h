// A client window on Qt WebEngine: one view, one page, the page's scripts, its navigation rule
// and, where asked for, its invoke bridge.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QStringList>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "platform/shell.h"
#include "platform/web/script_queue.h"

class QWebChannel;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

namespace tessivo::platform {

class InvokeBridge;

class ShellPage : public QWebEnginePage {
  Q_OBJECT
 public:
  ShellPage(QWebEngineProfile *profile, NavigationRule rule, QObject *parent);

  // Told where a main-frame navigation is redirected to, before the rule decides on it.
  std::function<void(const QUrl &target)> on_redirect;
  // Told when a script dialog of the page opens (true) and closes (false): meanwhile the page
  // runs no script.
  std::function<void(bool open)> on_dialog;
  bool logs_console = true;
  // Titles the page's script dialogs, with the page's host.
  QString product_name;

 protected:
  bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool is_main_frame) override;
  // New-window requests (target=_blank, window.open) never open a window of their own.
  QWebEnginePage *createWindow(WebWindowType type) override;
  void javaScriptAlert(const QUrl &origin, const QString &message) override;
  bool javaScriptConfirm(const QUrl &origin, const QString &message) override;
  bool javaScriptPrompt(const QUrl &origin, const QString &message, const QString &default_value,
                        QString *result) override;
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                const QString &source) override;

 private:
  // Runs the engine's own dialog, which returns once the user has closed it.
  template <typename Dialog>
  auto around_dialog(Dialog &&dialog);

  NavigationRule rule_;
};

class WebWindow : public QWebEngineView, public Window {
  Q_OBJECT
 public:
  struct Events {
    std::function<bool(WebWindow &)> close_requested;  // true: the close goes ahead
    std::function<void(WebWindow &)> closed;
    std::function<void(WebWindow &, const QString &address)> document_created;
    // A navigation begun at this address ended without bringing a document.
    std::function<void(WebWindow &, const QUrl &address)> navigation_without_document;
    // Documents that may not stay kept coming; the window has stopped replacing them.
    std::function<void(WebWindow &)> stray_documents_repeated;
    // The page's renderer ended other than normally (crashed, killed, or ended abnormally).
    std::function<void(WebWindow &)> page_died;
    // Only calls of the document the window shows arrive here; `document` is its token.
    std::function<void(WebWindow &, const QString &document, int id, const QString &command, const QString &args)> call;
    // The window was hidden, or its page has run every script handed to it: what that work
    // allocated has mostly been freed.
    std::function<void(WebWindow &)> settled;
  };

  WebWindow(QWebEngineProfile *profile, const WindowSettings &settings, Events events);
  ~WebWindow() override;

  QString label() const override { return label_; }
  std::optional<QUrl> url() const override;
  QString document() const override { return document_; }
  std::optional<bool> is_visible() const override;
  std::optional<QSize> inner_size() const override;
  Status show() override;
  Status hide() override;
  Status unminimize() override;
  Status set_focus() override;
  Status set_title(const QString &title) override;
  Status close() override;
  Status reload() override;
  Status eval(const QString &script) override;
  Status eval_latest(const QString &key, const QString &script) override;

  int pending_evaluations() const override { return scripts_.pending(); }
  bool backed_up() const override { return scripts_.backed_up(); }
  // Answers a call of the given document; dropped when the window shows another document, has
  // lost its page or is gone.
  void answer(const QString &document, int id, bool ok, const QString &payload);
  // Run for the window's page now and for every page that later replaces it.
  void set_page_setup(std::function<void(QWebEnginePage *)> setup);

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  Status usable() const;
  // Makes the window's page, with its bridge, scripts and watchers; it loads nothing yet.
  void build_page();
  void forget_page_state();
  // Hands a program of the script queue to the page.
  bool run_program(const QString &program, std::function<void()> answered);
  void keep_to_allowed_documents(const QUrl &shown);
  void follow_navigation(const QWebEngineLoadingInfo &info);
  void read_clipboard(const QString &document, int id);
  void probe_page();
  void forget_probe();
  // A window waiting for its first document before it comes on screen comes now.
  void first_show();

  QString label_;
  Events events_;
  WindowSettings settings_;
  QWebEngineProfile *profile_;
  std::function<void(QWebEnginePage *)> page_setup_;
  ShellPage *page_ = nullptr;
  QWebChannel *channel_ = nullptr;
  InvokeBridge *bridge_ = nullptr;
  bool closing_ = false;
  // Shown to the page but not on screen, until the window is first shown for real.
  bool off_screen_ = false;
  // Created visible, and coming on screen once its first document has loaded, at the latest
  // after the limit below (a page that takes longer is shown as it loads).
  bool awaiting_first_show_ = false;
  static constexpr int first_show_limit_ms = 300;
  bool render_process_gone_ = false;
  QString document_;  // token of the document the window shows
  // A navigation began and no document has announced itself since.
  bool awaiting_document_ = false;
  QList<qint64> stray_replaced_at_;  // on clock_, the latest few
  QUrl last_allowed_;                // the latest address shown that may stay
  // The main-frame navigation under way: where it began, where it is now, and whether it has
  // brought its document yet.
  QUrl navigation_started_at_;
  QUrl navigation_at_;
  bool navigation_committed_ = false;
  QElapsedTimer clock_;
  ScriptQueue scripts_;
  // A page on screen is asked for a trivial answer every probe interval. One that has not given it
  // after the time below runs no more (a busy page answers between its tasks, however long it is
  // busy in all); its renderer is ended. Nothing is judged while the window is not on screen or a
  // dialog is open: a page then may not run scripts, and nobody is waiting for it.
  static constexpr int probe_interval_ms = 5'000;
  static constexpr qint64 unresponsive_after_ms = 30'000;
  qint64 probe_sent_at_ = -1;  // on `clock_`; -1: no probe is out
  unsigned probe_epoch_ = 0;   // advances when a probe's answer no longer counts
};

}  // namespace tessivo::platform
