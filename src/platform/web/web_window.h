// A client window on Qt WebEngine: one view, one page, the page's scripts, its navigation rule
// and, where asked for, its invoke bridge.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

#include "platform/shell.h"
#include "platform/web/hang_probe.h"
#include "platform/web/navigation_tracker.h"
#include "platform/web/script_queue.h"
#include "platform/web/shell_page.h"
#include "platform/web/stray_document_guard.h"

class QWebChannel;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

namespace tessivo::platform {

class InvokeBridge;

// Builds the window's page and wires it to the parts that watch it: the script queue, the
// navigation tracking, the stray-document guard and the hang probe.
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
  Status eval(const QString &script) override { return eval_latest(QString(), script); }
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
  // Hands a program of the script queue to the page.
  bool run_program(const QString &program, std::function<void()> answered);
  // Tells the window's owner of an event from the loop, unless the window is closing by then.
  void tell_later(std::function<void(WebWindow &)> Events::*event);
  void keep_to_allowed_documents(const QUrl &shown);
  void follow_navigation(const QWebEngineLoadingInfo &info);
  void read_clipboard(const QString &document, int id);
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
  QElapsedTimer clock_;
  ScriptQueue scripts_;
  NavigationTracker navigation_;
  StrayDocumentGuard stray_guard_;
  // Only for windows that end an unresponsive page.
  std::unique_ptr<HangProbe> probe_;
};

}  // namespace tessivo::platform
