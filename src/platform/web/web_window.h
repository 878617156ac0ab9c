// A client window on Qt WebEngine: one view, one page, the page's scripts, its navigation rule
// and, where asked for, its invoke bridge.
#pragma once

#include <QPointer>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <memory>

#include "platform/shell.h"
#include "platform/web/hang_probe.h"
#include "platform/web/invoke_bridge.h"
#include "platform/web/navigation_tracker.h"
#include "platform/web/running_clock.h"
#include "platform/web/script_queue.h"
#include "platform/web/shell_page.h"
#include "platform/web/stray_document_guard.h"
#include "platform/web/window_events.h"

class QWebChannel;
class QWebEngineLoadingInfo;
class QWebEngineProfile;

namespace tessivo::platform {

// Builds the window's page and wires it to the parts that watch it: the script queue, the
// navigation tracking, the stray-document guard and the hang probe.
class WebWindow : public QWebEngineView, public Window, private InvokeBridge::Receiver {
  Q_OBJECT
 public:
  // `events` outlives the window.
  WebWindow(QWebEngineProfile *profile, const WindowSettings &settings, WindowEvents &events);
  ~WebWindow() override;

  QString label() const override { return label_; }
  std::optional<QUrl> url() const override;
  QString document() const override { return bridge_ ? bridge_->document() : QString(); }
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
  void tell_later(void (WindowEvents::*event)(WebWindow &));
  void keep_to_allowed_documents(const QUrl &shown);
  void follow_navigation(const QWebEngineLoadingInfo &info);
  // A window waiting for its first document before it comes on screen comes now.
  void first_show();

  // What the bridge hands on of the document the window shows.
  void document_created(const QString &address) override;
  void call(const QString &document, int id, const QString &command, const QString &args_json) override;
  void read_clipboard(const QString &document, int id) override;

  QString label_;
  WindowEvents &events_;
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
  // What every wait on the page is judged by.
  RunningClock clock_;
  ScriptQueue scripts_;
  NavigationTracker navigation_;
  StrayDocumentGuard stray_guard_;
  // Only for windows that end an unresponsive page.
  std::unique_ptr<HangProbe> probe_;
};

}  // namespace tessivo::platform
