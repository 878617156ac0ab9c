#include "platform/web/web_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <cmath>
#include <functional>
#include <utility>

#include "platform/web/logging.h"

namespace tessivo::platform {

namespace {

Status window_gone() {
  return std::unexpected(QStringLiteral("the window is closing"));
}

}  // namespace

WebWindow::WebWindow(QWebEngineProfile *profile, const WindowSettings &settings, WindowEvents &events)
    : label_(settings.label),
      events_(events),
      settings_(settings),
      profile_(profile),
      scripts_(std::bind_front(&WebWindow::run_program, this), [this] { return clock_.now(); }),
      stray_guard_(settings.may_show, settings.content, [this] { return clock_.now(); }) {
  clock_.start();
  connect(&scripts_, &ScriptQueue::settled, this, [this] { events_.settled(*this); });
  if (settings.ends_unresponsive_page) {
    probe_ = std::make_unique<HangProbe>(
        label_,
        [this] {
          const bool on_screen = isVisible() && !off_screen_ && !isMinimized();
          return !closing_ && !render_process_gone_ && on_screen && !scripts_.dialog_open() &&
                 !QApplication::activeModalWidget();
        },
        [this] { return clock_.now(); });
    probe_->start();
  }
  build_page();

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
    bridge_ = new InvokeBridge(*this, channel_);
    channel_->registerObject(QStringLiteral("tessivoBridge"), bridge_);
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
    page_->add_document_script(QStringLiteral("tessivo-bridge"), bridge_->page_script());
  }
  if (!settings.init_script.isEmpty()) page_->add_document_script(QStringLiteral("tessivo-init"), settings.init_script);

  connect(page_, &QWebEnginePage::renderProcessTerminated, this,
          [this](QWebEnginePage::RenderProcessTerminationStatus status) {
            render_process_gone_ = true;
            if (status != QWebEnginePage::NormalTerminationStatus) tell_later(&WindowEvents::page_died);
            // The document died with its process; what it was still owed goes nowhere.
            if (bridge_) bridge_->forget_document();
            scripts_.forget();
          });
  if (settings.may_show) connect(page_, &QWebEnginePage::urlChanged, this, &WebWindow::keep_to_allowed_documents);
  connect(page_, &QWebEnginePage::loadStarted, this, [this] { render_process_gone_ = false; });
  connect(page_, &QWebEnginePage::loadFinished, this, &WebWindow::first_show);
  connect(page_, &QWebEnginePage::loadingChanged, this, &WebWindow::follow_navigation);
  connect(page_, &QWebEnginePage::urlChanged, this, [this] { navigation_.address_changed(); });
  if (probe_) probe_->watch(page_);
  page_->on_redirect = [this](const QUrl &target) { navigation_.redirected(target); };
  page_->on_dialog = [this](bool open) { scripts_.set_dialog_open(open); };
  if (page_setup_) page_setup_(page_);
}

bool WebWindow::run_program(const QString &program, std::function<void()> answered) {
  if (closing_ || render_process_gone_) return false;
  page_->runJavaScript(program, QWebEngineScript::MainWorld,
                       [answered = std::move(answered)](const QVariant &) { answered(); });
  return true;
}

void WebWindow::tell_later(void (WindowEvents::*event)(WebWindow &)) {
  // Told from the loop: whoever hears it may close or reload the window.
  QMetaObject::invokeMethod(
      this,
      [this, event] {
        if (!closing_) (events_.*event)(*this);
      },
      Qt::QueuedConnection);
}

void WebWindow::set_page_setup(std::function<void(QWebEnginePage *)> setup) {
  page_setup_ = std::move(setup);
  if (page_setup_) page_setup_(page_);
}

WebWindow::~WebWindow() {
  // The bridge's receiver is this window; make sure no late call can reach it.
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
  events_.settled(*this);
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
  if (probe_) probe_->forget();
  render_process_gone_ = false;
  navigation_.page_replaced();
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

Status WebWindow::eval_latest(const QString &key, const QString &script) {
  if (auto ok = usable(); !ok) return ok;
  if (render_process_gone_) return std::unexpected(QStringLiteral("the page's render process has ended"));
  scripts_.add(key, script);
  return {};
}

void WebWindow::answer(const QString &document, int id, bool ok, const QString &payload) {
  if (bridge_ && !closing_) bridge_->answer(document, id, ok, payload);
}

void WebWindow::document_created(const QString &address) {
  navigation_.document_announced();
  events_.document_created(*this, address);
}

void WebWindow::call(const QString &document, int id, const QString &command, const QString &args_json) {
  events_.call(*this, document, id, command, args_json);
}

void WebWindow::read_clipboard(const QString &document, int id) {
  const std::optional<QString> text = page_->clipboard_text();
  answer(document, id, text.has_value(), text.value_or(QStringLiteral("denied")));
}

void WebWindow::follow_navigation(const QWebEngineLoadingInfo &info) {
  if (info.status() == QWebEngineLoadingInfo::LoadStartedStatus) return navigation_.started(info.url());
  switch (
      navigation_.ended(info.url(), info.status() == QWebEngineLoadingInfo::LoadSucceededStatus, info.isErrorPage())) {
    case NavigationTracker::End::nothing:
      break;
    case NavigationTracker::End::document_gone:
      if (bridge_) bridge_->forget_document();
      break;
    case NavigationTracker::End::without_document:
      // The document the window showed stays, and so does its token.
      events_.navigation_without_document(*this, navigation_.started_at());
      break;
  }
}

void WebWindow::keep_to_allowed_documents(const QUrl &shown) {
  const StrayDocumentGuard::Verdict verdict = stray_guard_.judge(shown);
  if (verdict == StrayDocumentGuard::Verdict::repeated) {
    qCDebug(web_log).noquote() << "document" << logged_address(shown) << "may not stay in window" << label_
                               << "and stays: the window has sent" << StrayDocumentGuard::max_replacements
                               << "such documents away within the last"
                               << StrayDocumentGuard::replacement_span_ms / 1000 << "s";
    tell_later(&WindowEvents::stray_documents_repeated);
  }
  if (verdict != StrayDocumentGuard::Verdict::send_back) return;
  const QUrl back = stray_guard_.way_back();
  qCDebug(web_log).noquote() << "document" << logged_address(shown) << "may not stay in window" << label_
                             << "and gives way to" << logged_address(back);
  QPointer<WebWindow> self(this);
  page_->runJavaScript(StrayDocumentGuard::way_back_script(back), QWebEngineScript::MainWorld,
                       [self, back](const QVariant &replaced) {
                         if (self && !self->closing_ && !replaced.toBool()) self->page_->load(back);
                       });
}

void WebWindow::closeEvent(QCloseEvent *event) {
  if (closing_) {
    event->accept();
    return;
  }
  if (!events_.close_requested(*this)) {
    event->ignore();
    return;
  }
  event->accept();
  closing_ = true;
  events_.closed(*this);
  deleteLater();
}

}  // namespace tessivo::platform
