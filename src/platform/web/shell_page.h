// The page of a client window: its navigation rule, no windows of its own, and the engine's
// script dialogs titled with the product and the page's host.
#pragma once

#include <QWebEnginePage>
#include <functional>
#include <optional>

#include "platform/shell.h"

namespace tessivo::platform {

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

  // Runs the script in the main frame of every document of the page, at its creation, before any
  // script of the document's own.
  void add_document_script(const QString &name, const QString &source);
  // The clipboard's text as a JSON string, for the main frame that asks through its bridge; none
  // when the page's address may not use the clipboard.
  std::optional<QString> clipboard_text() const;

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

}  // namespace tessivo::platform
