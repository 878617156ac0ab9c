// A client window on Qt WebEngine: one view, one page, the page's scripts, its navigation rule
// and, where asked for, its invoke bridge.
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "platform/shell.h"

class QWebChannel;
class QWebEngineProfile;

namespace tessivo::platform {

class InvokeBridge;

class ShellPage : public QWebEnginePage {
  Q_OBJECT
 public:
  ShellPage(QWebEngineProfile *profile, NavigationRule rule, QObject *parent);

 protected:
  bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool is_main_frame) override;
  // New-window requests (target=_blank, window.open) never open a window of their own.
  QWebEnginePage *createWindow(WebWindowType type) override;

 private:
  NavigationRule rule_;
};

class WebWindow : public QWebEngineView, public Window {
  Q_OBJECT
 public:
  struct Events {
    std::function<bool(WebWindow &)> close_requested;  // true: the close goes ahead
    std::function<void(WebWindow &)> closed;
    std::function<void(WebWindow &, const QString &address)> document_created;
    // Only calls of the document the window shows arrive here; `document` is its token.
    std::function<void(WebWindow &, const QString &document, int id, const QString &command, const QString &args)> call;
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
  Status eval(const QString &script) override;

  int pending_evaluations() const override { return pending_evaluations_; }
  // Answers a call of the given document; dropped when the window shows another document, has
  // lost its page or is gone.
  void answer(const QString &document, int id, bool ok, const QString &payload);

 protected:
  void closeEvent(QCloseEvent *event) override;

 private:
  Status usable() const;
  void run_queued_scripts();
  void keep_to_allowed_documents(const QUrl &shown);

  QString label_;
  Events events_;
  ShellPage *page_ = nullptr;
  QWebChannel *channel_ = nullptr;
  InvokeBridge *bridge_ = nullptr;
  bool closing_ = false;
  bool render_process_gone_ = false;
  QString document_;  // token of the document the window shows
  std::function<bool(const QUrl &)> may_show_;
  QUrl last_allowed_;  // the latest address shown that may stay
  QUrl content_;
  int pending_evaluations_ = 0;
  unsigned evaluation_epoch_ = 0;  // advances when the render process dies
  // Scripts handed over since the last turn of the event loop; they go to the page together.
  QStringList queued_scripts_;
};

}  // namespace tessivo::platform
