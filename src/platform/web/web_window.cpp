#include "platform/web/web_window.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <cmath>
#include <functional>
#include <utility>

#include "platform/diagnostics.h"
#include "platform/process_group.h"
#include "platform/tls.h"
#include "platform/web/invoke_bridge.h"
#include "platform/web/script_dialogs.h"

namespace tessivo::platform {

namespace {

QWebEngineScript document_creation_script(const QString &name, const QString &source) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

Status window_gone() {
  return std::unexpected(QStringLiteral("the window is closing"));
}

}  // namespace

ShellPage::ShellPage(QWebEngineProfile *profile, NavigationRule rule, QObject *parent)
    : QWebEnginePage(profile, parent), rule_(std::move(rule)) {
  connect(this, &QWebEnginePage::certificateError, this, [](const QWebEngineCertificateError &error) {
    auto decision = error;
    if (chain_trusted_with_extra_authority(error.certificateChain(), error.url().host()))
      decision.acceptCertificate();
    else
      decision.rejectCertificate();
  });
}

bool ShellPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool is_main_frame) {
  if (!is_main_frame) return true;
  if (type == NavigationTypeRedirect && on_redirect) on_redirect(url);
  return !rule_ || rule_(url);
}

QWebEnginePage *ShellPage::createWindow(WebWindowType) {
  return nullptr;
}

template <typename Dialog>
auto ShellPage::around_dialog(Dialog &&dialog) {
  if (on_dialog) on_dialog(true);
  // The dialog runs an event loop of its own, in which the window may go.
  struct Closed {
    QPointer<ShellPage> page;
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
    if (answer && result) *result = *answer;
    return answer.has_value();
  });
}

void ShellPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                         const QString &source) {
  if (logs_console) QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
}

WebWindow::WebWindow(QWebEngineProfile *profile, const WindowSettings &settings, Events events)
    : label_(settings.label),
      events_(std::move(events)),
      settings_(settings),
      profile_(profile),
      scripts_(std::bind_front(&WebWindow::run_program, this), [this] { return clock_.elapsed(); }) {
  build_page();
  clock_.start();
  connect(&scripts_, &ScriptQueue::settled, this, [this] {
    if (events_.settled) events_.settled(*this);
  });
  if (settings.ends_unresponsive_page) {
    auto *probe = new QTimer(this);
    connect(probe, &QTimer::timeout, this, &WebWindow::probe_page);
    probe->start(probe_interval_ms);
  }

  if (!settings.title.isEmpty()) setWindowTitle(settings.title);
  if (settings.min_inner_size) setMinimumSize(*settings.min_inner_size);
  const QSize size = settings.inner_size.value_or(QSize(800, 600));
  resize(size);
  if (!settings.resizable) setFixedSize(size);
  if (settings.centered) {
    if (const QScreen *screen = QGuiApplication::primaryScreen())
      setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, screen->availableGeometry()));
  }
  page_->load(settings.content);
  if (settings.visible && settings.shown_once_loaded) {
    // The page's first request is served on this thread, which would otherwise be busy with the
    // window's first frame; the window's first frame then already has the page.
    awaiting_first_show_ = true;
    QTimer::singleShot(first_show_limit_ms, this, &WebWindow::first_show);
  } else if (settings.visible) {
    QWebEngineView::show();
  } else if (settings.runs_while_hidden) {
    // A page in a hidden view is hidden to itself: no animation frames, timers held to whole
    // seconds. Shown without being put on screen, it runs as a shown page.
    setAttribute(Qt::WA_DontShowOnScreen);
    // Nor may it take the keyboard from the windows the user sees (the tray's menu among them).
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    off_screen_ = true;
    QWebEngineView::show();
  }
}

void WebWindow::build_page() {
  const WindowSettings &settings = settings_;
  page_ = new ShellPage(profile_, settings.navigation_rule, this);
  page_->logs_console = settings.logs_console;
  setPage(page_);

  if (settings.invoke_bridge) {
    channel_ = new QWebChannel(page_);
    bridge_ =
        new InvokeBridge({.call =
                              [this](const QString &document, int id, const QString &command, const QString &args) {
                                // A message of a document that has gone (its page process may still be sending), or
                                // of one that never announced itself, has no one to answer.
                                if (document.isEmpty() || document != document_) return;
                                // The engine tells the window of the page's new address (a new
                                // document's, or a route the page set with the history or the
                                // hash) from a task it queues, and Qt 6.8's engine may hand over
                                // the page's next message before that task has run. The call waits
                                // its turn behind it, so that whoever judges the call by the
                                // window's address sees the one the document called from.
                                QMetaObject::invokeMethod(
                                    this,
                                    [this, document, id, command, args] {
                                      // Nor is it judged by the address of a document that
                                      // took its place meanwhile: that one did not call.
                                      if (document != document_ || !events_.call) return;
                                      events_.call(*this, document, id, command, args);
                                    },
                                    Qt::QueuedConnection);
                              },
                          .document_created =
                              [this](const QString &document, const QString &address) {
                                awaiting_document_ = false;
                                document_ = document;
                                if (events_.document_created) events_.document_created(*this, address);
                              },
                          .read_clipboard =
                              [this](const QString &document, int id) {
                                if (document.isEmpty() || document != document_) return;
                                // Judged, as a call is, behind the engine's news of the address.
                                QMetaObject::invokeMethod(
                                    this, [this, document, id] { read_clipboard(document, id); }, Qt::QueuedConnection);
                              }},
                         channel_);
    channel_->registerObject(QStringLiteral("tessivoBridge"), bridge_);
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
    page_->scripts().insert(document_creation_script(QStringLiteral("tessivo-bridge"), bridge_->page_script()));
  }
  if (!settings.init_script.isEmpty())
    page_->scripts().insert(document_creation_script(QStringLiteral("tessivo-init"), settings.init_script));

  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status) {
            render_process_gone_ = true;
            if (status != QWebEnginePage::NormalTerminationStatus) {
              // Told from the loop: whoever hears it may close or reload the window.
              QPointer<WebWindow> self(this);
              QMetaObject::invokeMethod(
                  this,
                  [self] {
                    if (self && !self->closing_ && self->events_.page_died) self->events_.page_died(*self);
                  },
                  Qt::QueuedConnection);
            }
            forget_page_state();
          });
  if (settings.may_show) connect(page_, &QWebEnginePage::urlChanged, this, &WebWindow::keep_to_allowed_documents);
  connect(page_, &QWebEnginePage::loadStarted, this, [this] { render_process_gone_ = false; });
  connect(page_, &QWebEnginePage::loadFinished, this, &WebWindow::first_show);
  connect(page_, &QWebEnginePage::loadingChanged, this, &WebWindow::follow_navigation);
  connect(page_, &QWebEnginePage::urlChanged, this, [this] { navigation_committed_ = true; });
  if (settings.ends_unresponsive_page) {
    // A probe sent to a document that a navigation then replaced is never answered: every step
    // of a navigation starts the judging afresh.
    connect(page_, &QWebEnginePage::loadingChanged, this, &WebWindow::forget_probe);
    connect(page_, &QWebEnginePage::urlChanged, this, &WebWindow::forget_probe);
    connect(page_, &QWebEnginePage::renderProcessTerminated, this, &WebWindow::forget_probe);
  }
  page_->on_redirect = [this](const QUrl &target) { navigation_at_ = target; };
  page_->on_dialog = [this](bool open) { scripts_.set_dialog_open(open); };
  if (page_setup_) page_setup_(page_);
}

void WebWindow::forget_page_state() {
  // The document died with its process; what it was still owed goes nowhere.
  document_.clear();
  scripts_.forget();
}

bool WebWindow::run_program(const QString &program, std::function<void()> answered) {
  if (closing_ || render_process_gone_) return false;
  page_->runJavaScript(program, QWebEngineScript::MainWorld,
                       [answered = std::move(answered)](const QVariant &) { answered(); });
  return true;
}

void WebWindow::set_page_setup(std::function<void(QWebEnginePage *)> setup) {
  page_setup_ = std::move(setup);
  if (page_setup_) page_setup_(page_);
}

WebWindow::~WebWindow() {
  // The bridge's handlers point back at this window; make sure no late call can reach them.
  if (bridge_) bridge_->disconnect();
  // A page that goes runs the callbacks of its unanswered scripts. It goes now, while this
  // window's members are still there and say that nothing is owed any more, not later among the
  // widget's children, when the callbacks would reach members already destroyed.
  closing_ = true;
  scripts_.forget();
  delete page_;
  page_ = nullptr;
}

Status WebWindow::usable() const {
  if (closing_) return window_gone();
  return {};
}

std::optional<QUrl> WebWindow::url() const {
  if (closing_) return std::nullopt;
  return page_->url();
}

std::optional<bool> WebWindow::is_visible() const {
  if (closing_) return std::nullopt;
  return (isVisible() && !off_screen_) || awaiting_first_show_;
}

std::optional<QSize> WebWindow::inner_size() const {
  if (closing_) return std::nullopt;
  const qreal ratio = devicePixelRatioF();
  return QSize(static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio)));
}

void WebWindow::first_show() {
  if (!std::exchange(awaiting_first_show_, false) || closing_) return;
  QWebEngineView::show();
}

Status WebWindow::show() {
  if (auto ok = usable(); !ok) return ok;
  awaiting_first_show_ = false;
  if (off_screen_) {
    // The attribute only counts when the window is shown: it comes down and back up on screen.
    off_screen_ = false;
    QWebEngineView::hide();
    setAttribute(Qt::WA_DontShowOnScreen, false);
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
  }
  QWebEngineView::show();
  return {};
}

Status WebWindow::hide() {
  if (auto ok = usable(); !ok) return ok;
  awaiting_first_show_ = false;
  // Not on screen already; its page keeps running as before.
  if (off_screen_) return {};
  QWebEngineView::hide();
  if (events_.settled) events_.settled(*this);
  return {};
}

Status WebWindow::unminimize() {
  if (auto ok = usable(); !ok) return ok;
  setWindowState(windowState() & ~Qt::WindowMinimized);
  return {};
}

Status WebWindow::set_focus() {
  if (auto ok = usable(); !ok) return ok;
  raise();
  activateWindow();
  return {};
}

Status WebWindow::set_title(const QString &title) {
  if (auto ok = usable(); !ok) return ok;
  setWindowTitle(title);
  return {};
}

Status WebWindow::reload() {
  if (closing_) return window_gone();
  if (!render_process_gone_ || page_->scripts().isEmpty()) {
    page_->triggerAction(QWebEnginePage::Reload);
    return {};
  }
  // A page with scripts of its own is not reloaded after its renderer died, but replaced: the
  // engine (Qt 6.4) keeps the scripts it hands to a page's frames by the frame's address, and the
  // frame that takes a dead one's place leaves an entry behind under the dead frame's address, so
  // that a later page whose frame happens to get that address never receives its scripts (a
  // workbench without its bridge). A page without scripts of its own has nothing to lose there.
  const QUrl address = page_->url().isEmpty() ? settings_.content : page_->url();
  ShellPage *dead = page_;
  scripts_.forget();
  scripts_.set_dialog_open(false);
  forget_probe();
  render_process_gone_ = false;
  awaiting_document_ = false;
  channel_ = nullptr;
  bridge_ = nullptr;
  build_page();
  delete dead;
  page_->load(address);
  return {};
}

Status WebWindow::close() {
  if (auto ok = usable(); !ok) return ok;
  // Goes through closeEvent like the user's close button, so the close-request handler decides.
  QWebEngineView::close();
  return {};
}

Status WebWindow::eval(const QString &script) {
  return eval_latest(QString(), script);
}

Status WebWindow::eval_latest(const QString &key, const QString &script) {
  if (auto ok = usable(); !ok) return ok;
  if (render_process_gone_) return std::unexpected(QStringLiteral("the page's render process has ended"));
  scripts_.add(key, script);
  return {};
}

void WebWindow::answer(const QString &document, int id, bool ok, const QString &payload) {
  // This side keeps answers of documents that have gone off the channel. Between a reloaded
  // document's creation and its announcement (which precedes every script of its page) the old
  // token still counts here; the page covers that moment, as it settles only answers that carry
  // its own token.
  if (bridge_ && !closing_ && !document.isEmpty() && document == document_)
    emit bridge_->answered(document, id, ok, payload);
}

void WebWindow::read_clipboard(const QString &document, int id) {
  // The page's address may use the clipboard exactly while the engine lets its scripts write it
  // (the window's page requests set that for each address).
  if (!page_->settings()->testAttribute(QWebEngineSettings::JavascriptCanAccessClipboard)) {
    answer(document, id, false, QStringLiteral("denied"));
    return;
  }
  // The text as a JSON string: the one member of a JSON array, written out.
  const QByteArray array =
      QJsonDocument(QJsonArray{QGuiApplication::clipboard()->text()}).toJson(QJsonDocument::Compact);
  answer(document, id, true, QString::fromUtf8(array.sliced(1, array.size() - 2)));
}

void WebWindow::follow_navigation(const QWebEngineLoadingInfo &info) {
  if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) {
    navigation_started_at_ = navigation_at_ = info.url();
    navigation_committed_ = false;
    awaiting_document_ = true;
    return;
  }
  // The engine reports the end of a navigation that brought no document (it became a download,
  // the answer was empty, its redirect was refused) as stopped or failed without an error page,
  // at the address it had reached. The end of one that another navigation replaced is at an
  // address the window no longer follows.
  const bool without_document = info.status() != QWebEngineLoadingInfo::LoadSucceededStatus && !info.isErrorPage() &&
                                !navigation_committed_ && info.url() == navigation_at_;
  if (!without_document) {
    // The engine tells no commit apart from a change of address within the old document, so the
    // token gives way when the new document announces itself, before any script of its page runs.
    // A document that has not by the end of its load never will (an error page, say); the
    // document the token named is gone all the same. The end of a load that a later navigation
    // followed is at an address the window no longer follows, and says nothing of that one.
    if (awaiting_document_ && info.url() == navigation_at_ &&
        (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus || info.isErrorPage())) {
      awaiting_document_ = false;
      document_.clear();
    }
    return;
  }
  // The document the window showed stays, and so does its token.
  awaiting_document_ = false;
  if (events_.navigation_without_document) events_.navigation_without_document(*this, navigation_started_at_);
}

void WebWindow::forget_probe() {
  probe_sent_at_ = -1;
  ++probe_epoch_;
}

void WebWindow::probe_page() {
  const bool on_screen = isVisible() && !off_screen_ && !isMinimized();
  if (closing_ || render_process_gone_ || !on_screen || scripts_.dialog_open() || QApplication::activeModalWidget())
    return forget_probe();
  if (probe_sent_at_ < 0) {
    probe_sent_at_ = clock_.elapsed();
    QPointer<WebWindow> self(this);
    page_->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                         [self, epoch = probe_epoch_](const QVariant &) {
                           if (self && self->probe_epoch_ == epoch) self->probe_sent_at_ = -1;
                         });
    return;
  }
  if (clock_.elapsed() - probe_sent_at_ < unresponsive_after_ms) return;
  forget_probe();
  const qint64 renderer = page_->renderProcessPid();
  // Its end comes back as the renderer's death, which the window's owner recovers from.
  log_error(QStringLiteral("页面 %1 超过 %2 秒没有响应，已结束其渲染进程 %3")
                .arg(label_)
                .arg(unresponsive_after_ms / 1000)
                .arg(renderer));
  if (!end_process(renderer)) log_error(QStringLiteral("页面 %1 的渲染进程 %2 未能结束").arg(label_).arg(renderer));
}

void WebWindow::keep_to_allowed_documents(const QUrl &shown) {
  if (shown.isEmpty()) return;
  if (settings_.may_show(shown)) {
    last_allowed_ = shown;
    return;
  }
  // A page that leaves for such a document on every load would be brought back without end.
  constexpr qsizetype max_replacements = 3;
  constexpr qint64 replacement_span_ms = 10'000;
  const qint64 now = clock_.elapsed();
  while (!stray_replaced_at_.isEmpty() && now - stray_replaced_at_.first() > replacement_span_ms)
    stray_replaced_at_.removeFirst();
  QPointer<WebWindow> self(this);
  if (stray_replaced_at_.size() >= max_replacements) {
    QMetaObject::invokeMethod(
        this,
        [self] {
          if (self && !self->closing_ && self->events_.stray_documents_repeated)
            self->events_.stray_documents_repeated(*self);
        },
        Qt::QueuedConnection);
    return;
  }
  stray_replaced_at_.append(now);
  // The stray document replaces its own history entry with the way back, so that Back leads to
  // where the user was and not into the stray document again; the navigation rule sees the way
  // back like any other navigation. A document that cannot run the script is left by a load.
  const QUrl back = last_allowed_.isEmpty() ? settings_.content : last_allowed_;
  const QString script =
      QStringLiteral("location.replace(%1); true")
          .arg(QString::fromUtf8(
                   QJsonDocument(QJsonArray{back.toString(QUrl::FullyEncoded)}).toJson(QJsonDocument::Compact))
                   .mid(1)
                   .chopped(1));
  page_->runJavaScript(script, QWebEngineScript::MainWorld, [self, back](const QVariant &replaced) {
    if (self && !self->closing_ && !replaced.toBool()) self->page_->load(back);
  });
}

void WebWindow::closeEvent(QCloseEvent *event) {
  if (closing_) {
    event->accept();
    return;
  }
  if (events_.close_requested && !events_.close_requested(*this)) {
    event->ignore();
    return;
  }
  event->accept();
  closing_ = true;
  if (events_.closed) events_.closed(*this);
  deleteLater();
}

}  // namespace tessivo::platform
