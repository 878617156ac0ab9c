#include "platform/web_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <cmath>
#include <utility>

#include "platform/invoke_bridge.h"
#include "platform/tls.h"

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

Status window_gone() { return std::unexpected(QStringLiteral("the window is closing")); }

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

bool ShellPage::acceptNavigationRequest(const QUrl &url, NavigationType, bool is_main_frame) {
  if (!is_main_frame) return true;
  const bool allowed = !rule_ || rule_(url);
  if (allowed) pending_navigation = url;
  return allowed;
}

QWebEnginePage *ShellPage::createWindow(WebWindowType) { return nullptr; }

WebWindow::WebWindow(QWebEngineProfile *profile, const WindowSettings &settings, Events events)
    : label_(settings.label), events_(std::move(events)) {
  page_ = new ShellPage(profile, settings.navigation_rule, this);
  setPage(page_);

  if (settings.invoke_bridge) {
    channel_ = new QWebChannel(page_);
    bridge_ = new InvokeBridge(
        {.call = [this](int id, const QString &command,
                        const QString &args) { if (events_.call) events_.call(*this, id, command, args); },
         .document_created = [this](const QString &address) {
           if (events_.document_created) events_.document_created(*this, address);
         }},
        channel_);
    channel_->registerObject(QStringLiteral("tessivoBridge"), bridge_);
    page_->setWebChannel(channel_, QWebEngineScript::MainWorld);
    page_->scripts().insert(document_creation_script(QStringLiteral("tessivo-bridge"), InvokeBridge::page_script()));
  }
  if (!settings.init_script.isEmpty())
    page_->scripts().insert(document_creation_script(QStringLiteral("tessivo-init"), settings.init_script));

  connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this] {
    render_process_gone_ = true;
    // Scripts the dead page never ran are not waiting any more; a helper's output held back for
    // them would otherwise wait for ever. Answers that still come for them count for nothing.
    queued_scripts_.clear();
    pending_evaluations_ = 0;
    ++evaluation_epoch_;
  });
  // Same-document moves never reach acceptNavigationRequest; they show up as an address change
  // that differs from the previous one in its fragment alone and that no navigation announced.
  connect(page_, &QWebEnginePage::urlChanged, this,
          [this, notify = settings.in_page_navigation, previous = QUrl()](const QUrl &url) mutable {
            const bool announced = page_->pending_navigation && *page_->pending_navigation == url;
            if (announced) page_->pending_navigation.reset();
            const bool fragment_move = !previous.isEmpty() && previous != url &&
                                       previous.adjusted(QUrl::RemoveFragment) == url.adjusted(QUrl::RemoveFragment);
            previous = url;
            if (notify && fragment_move && !announced) notify(url);
          });
  connect(page_, &QWebEnginePage::loadStarted, this, [this] { render_process_gone_ = false; });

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
  if (settings.visible) QWebEngineView::show();
}

WebWindow::~WebWindow() {
  // The bridge's handlers point back at this window; make sure no late call can reach them.
  if (bridge_) bridge_->disconnect();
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
  return isVisible();
}

std::optional<QSize> WebWindow::inner_size() const {
  if (closing_) return std::nullopt;
  const qreal ratio = devicePixelRatioF();
  return QSize(static_cast<int>(std::lround(width() * ratio)), static_cast<int>(std::lround(height() * ratio)));
}

Status WebWindow::show() {
  if (auto ok = usable(); !ok) return ok;
  QWebEngineView::show();
  return {};
}

Status WebWindow::hide() {
  if (auto ok = usable(); !ok) return ok;
  QWebEngineView::hide();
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

Status WebWindow::close() {
  if (auto ok = usable(); !ok) return ok;
  // Goes through closeEvent like the user's close button, so the close-request handler decides.
  QWebEngineView::close();
  return {};
}

Status WebWindow::eval(const QString &script) {
  if (auto ok = usable(); !ok) return ok;
  if (render_process_gone_) return std::unexpected(QStringLiteral("the page's render process has ended"));
  ++pending_evaluations_;
  queued_scripts_.append(script);
  if (queued_scripts_.size() == 1)
    QMetaObject::invokeMethod(this, &WebWindow::run_queued_scripts, Qt::QueuedConnection);
  return {};
}

void WebWindow::run_queued_scripts() {
  const QStringList scripts = std::exchange(queued_scripts_, {});
  const int count = int(scripts.size());
  if (count == 0) return;
  if (closing_ || render_process_gone_) {
    pending_evaluations_ -= count;
    return;
  }
  // A flood of callbacks (a helper printing thousands of lines) costs one message to the page
  // and one script run per turn of the loop instead of per line: the page keeps up where it
  // would otherwise fall behind. Each script is fenced so that one that throws neither stops the
  // others nor goes unreported: the page reports the throw as it reports a lone script's.
  QString program;
  if (count == 1) {
    program = scripts.front();
  } else {
    for (const QString &script : scripts)
      program += QStringLiteral("try{\n") + script + QStringLiteral("\n}catch(e){reportError(e);}\n");
  }
  QPointer<WebWindow> self(this);
  page_->runJavaScript(program, QWebEngineScript::MainWorld, [self, count, epoch = evaluation_epoch_](const QVariant &) {
    if (self && self->evaluation_epoch_ == epoch) self->pending_evaluations_ -= count;
  });
}

void WebWindow::answer(int id, bool ok, const QString &payload) {
  if (bridge_ && !closing_) emit bridge_->answered(id, ok, payload);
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
