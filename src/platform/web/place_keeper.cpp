#include "platform/web/place_keeper.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace tessivo::platform {

PlaceKeeper *PlaceKeeper::attach(QWidget *window, const std::optional<WindowPlace> &stored,
                                 std::function<void(const WindowPlace &)> changed) {
  if (stored && stored->geometry.isValid()) {
    QList<QRect> screens;
    for (const QScreen *screen : QGuiApplication::screens()) screens << screen->availableGeometry();
    window->setGeometry(place_on_screens(stored->geometry, screens));
    // Kept through the hidden start: the window comes on screen maximised, and leaves that state
    // for the place above.
    if (stored->maximized) window->setWindowState(window->windowState() | Qt::WindowMaximized);
  }
  return new PlaceKeeper(window, std::move(changed));
}

PlaceKeeper::PlaceKeeper(QWidget *window, std::function<void(const WindowPlace &)> changed)
    : QObject(window), window_(window), changed_(std::move(changed)) {
  settle_.setSingleShot(true);
  settle_.setInterval(settle_ms);
  connect(&settle_, &QTimer::timeout, this, &PlaceKeeper::keep);
  // However the client ends, a place the user gave just before is not lost with the wait.
  if (auto *app = QCoreApplication::instance())
    connect(app, &QCoreApplication::aboutToQuit, this, [this] {
      if (settle_.isActive()) keep();
    });
  window->installEventFilter(this);
}

bool PlaceKeeper::on_screen() const {
  // A window shown to its page only (not on screen) has the place it was given, not one of the user's.
  return window_ && shown_on_screen_ && !window_->testAttribute(Qt::WA_DontShowOnScreen);
}

void PlaceKeeper::keep() {
  settle_.stop();
  // A minimised window's place is none the user chose (Windows moves it far off every screen).
  if (!on_screen() || window_->isMinimized() || window_->isFullScreen() || !changed_) return;
  const bool maximized = window_->isMaximized();
  // While maximised, the place it goes back to is the one to keep.
  const QRect normal = maximized ? window_->normalGeometry() : QRect();
  changed_({normal.isValid() ? normal : window_->geometry(), maximized});
}

bool PlaceKeeper::eventFilter(QObject *watched, QEvent *event) {
  if (watched != window_) return QObject::eventFilter(watched, event);
  switch (event->type()) {
    case QEvent::Show:
      shown_on_screen_ = !window_->testAttribute(Qt::WA_DontShowOnScreen);
      break;
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::WindowStateChange:
      if (on_screen() && window_->isVisible()) settle_.start();
      break;
    case QEvent::Hide:
      // Hidden to the tray or closed: its place as it left the screen.
      keep();
      shown_on_screen_ = false;
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tessivo::platform
