/*
 * Overrides the engine's hooks for a page. A main-frame navigation passes on_redirect, if it is a
 * redirect, and then the rule; the three script dialogs go through around_dialog(), which reports
 * their start and end to on_dialog. The callbacks and the rule may be unset, so each is tested
 * before its call.
 */
#include "platform/web/shell_page.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QWebEngineCertificateError>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "platform/network/tls.h"
#include "platform/web/logging.h"
#include "platform/web/script_dialogs.h"

namespace tessivo::platform {

ShellPage::ShellPage(QWebEngineProfile *profile, NavigationRule rule, QObject *parent)
    : QWebEnginePage(profile, parent), rule_(std::move(rule)) {
  connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError &error) {
    // The signal hands over a const reference, but deciding needs a mutable object, so a copy
    // decides.
    auto decision = error;
    if (chain_trusted_with_extra_authority(error.certificateChain(), error.url().host()))
      decision.acceptCertificate();
    else
      decision.rejectCertificate();
  });
}

void ShellPage::add_document_script(const QString &name, const QString &source) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  // In the main world the script shares its globals with the page's own scripts; an isolated world
  // would hide them.
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  scripts().insert(script);
}

std::optional<QString> ShellPage::clipboard_text() const {
  // The page's address may use the clipboard exactly while the engine lets its scripts write it
  // (the window's page requests set that for each address).
  if (!settings()->testAttribute(QWebEngineSettings::JavascriptCanAccessClipboard)) {
    qCDebug(web_log).noquote() << "clipboard read refused: page" << logged_address(url())
                               << "may not use the clipboard";
    return std::nullopt;
  }
  // The text as a JSON string: the one member of a JSON array, written out.
  const QByteArray array =
      QJsonDocument(QJsonArray{QGuiApplication::clipboard()->text()}).toJson(QJsonDocument::Compact);
  // For the text a"b the array is ["a\"b"]; without its first and last byte, "a\"b" is left. An
  // empty clipboard gives "" and not nullopt, which stands for refusal alone.
  return QString::fromUtf8(array.sliced(1, array.size() - 2));
}

bool ShellPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool is_main_frame) {
  if (!is_main_frame) return true;
  if (type == NavigationTypeRedirect && on_redirect) on_redirect(url);
  // Without a rule, every main-frame navigation is accepted.
  return !rule_ || rule_(url);
}

QWebEnginePage *ShellPage::createWindow(WebWindowType) {
  qCDebug(web_log).noquote() << "new window asked for by page" << logged_address(url())
                             << "refused: pages open no windows of their own";
  // A null page makes the engine drop the request.
  return nullptr;
}

template <typename Dialog>
auto ShellPage::around_dialog(Dialog &&dialog) {
  if (on_dialog) on_dialog(true);
  // The dialog runs an event loop of its own, in which the window may go.
  struct Closed {
    QPointer<ShellPage> page;
    // Runs after the dialog's result has been made, also when the dialog throws. A page deleted
    // meanwhile has taken on_dialog with it, so the QPointer is tested first.
    ~Closed() {
      if (page && page->on_dialog) page->on_dialog(false);
    }
  } closed{this};
  return dialog();
}

void ShellPage::javaScriptAlert(const QUrl &origin, const QString &message) {
  around_dialog([&] { show_alert(QWebEngineView::forPage(this), script_dialog_title(product_name, origin), message); });
}

bool ShellPage::javaScriptConfirm(const QUrl &origin, const QString &message) {
  return around_dialog(
      [&] { return ask_confirm(QWebEngineView::forPage(this), script_dialog_title(product_name, origin), message); });
}

bool ShellPage::javaScriptPrompt(const QUrl &origin, const QString &message, const QString &default_value,
                                 QString *result) {
  return around_dialog([&] {
    const auto answer =
        ask_prompt(QWebEngineView::forPage(this), script_dialog_title(product_name, origin), message, default_value);
    // Cancel leaves *result as it was and returns false, which the script sees as null; an empty
    // text accepted with OK returns true.
    if (answer && result) *result = *answer;
    return answer.has_value();
  });
}

void ShellPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                         const QString &source) {
  if (logs_console) QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
}

}  // namespace tessivo::platform
