#include "platform/web/page_zoom.h"

#include <QEvent>
#include <QKeySequence>
#include <QList>
#include <QShortcut>
#include <QWebEngineView>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace tessivo::platform {

namespace {

// Factors closer than this are one step: a stored 1/3 comes back rounded.
constexpr double same_factor = 1e-3;
// One notch of an ordinary mouse wheel.
constexpr int wheel_notch = 120;

bool same(double a, double b) {
  return std::abs(a - b) < same_factor;
}

}  // namespace

double usable_zoom_factor(double stored) {
  // Written so that NaN fails too.
  if (!(stored > zoom_levels.front() - same_factor && stored < zoom_levels.back() + same_factor)) return 1.0;
  return std::clamp(stored, zoom_levels.front(), zoom_levels.back());
}

PageZoom *PageZoom::attach(QWebEngineView *view, double initial_factor, std::function<void(double factor)> changed) {
  return new PageZoom(view, initial_factor, std::move(changed));
}

PageZoom::PageZoom(QWebEngineView *view, double initial_factor, std::function<void(double)> changed)
    : QObject(view), view_(view), changed_(std::move(changed)), factor_(usable_zoom_factor(initial_factor)) {
  // Taken before any page has loaded, and kept by the engine from then on.
  view->setZoomFactor(factor_);

  const auto keys = [this, view](const QList<QKeySequence> &sequences, void (PageZoom::*step)()) {
    auto *shortcut = new QShortcut(view);
    shortcut->setKeys(sequences);
    // On the view and not its whole window: a window may hold more than one page.
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, step);
    // One key press can match two of the sequences (Ctrl+Shift+= is also Ctrl++ on most
    // layouts); Qt calls that ambiguous although both are this shortcut's.
    connect(shortcut, &QShortcut::activatedAmbiguously, this, step);
  };
  // Qt also matches the keypad's keys to these.
  keys({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Equal), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus)},
       &PageZoom::zoom_in);
  keys({QKeySequence(Qt::CTRL | Qt::Key_Minus), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Minus),
        QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Underscore)},
       &PageZoom::zoom_out);
  keys({QKeySequence(Qt::CTRL | Qt::Key_0)}, &PageZoom::reset);

  // Qt 6.4 keeps a factor set here through reloads, navigations to other sites and renderer
  // restarts; a zoom that did not come through setZoomFactor is lost at the next site. Putting it
  // back after each load keeps the user's zoom should an engine forget it.
  connect(view, &QWebEngineView::loadFinished, this, [this] {
    if (view_ && !same(view_->zoomFactor(), factor_)) view_->setZoomFactor(factor_);
  });

  view->installEventFilter(this);
  follow_page_widget();
}

void PageZoom::zoom_in() {
  for (const double level : zoom_levels) {
    if (level > factor_ + same_factor) return choose(level);
  }
}

void PageZoom::zoom_out() {
  for (auto level = zoom_levels.rbegin(); level != zoom_levels.rend(); ++level) {
    if (*level < factor_ - same_factor) return choose(*level);
  }
}

void PageZoom::reset() {
  choose(1.0);
}

void PageZoom::choose(double factor) {
  if (same(factor, factor_) || !view_) return;
  factor_ = factor;
  view_->setZoomFactor(factor);
  if (changed_) changed_(factor);
}

// Input reaches the page through a widget the engine puts inside the view (its focus proxy): made
// when the page is first shown, and replaced whenever the page moves to another renderer process
// (another site, a restart after a crash). The new one is the focus proxy by the time the view
// lays it out.
void PageZoom::follow_page_widget() {
  QWidget *now = view_ ? view_->focusProxy() : nullptr;
  if (now == page_widget_) return;
  if (page_widget_) page_widget_->removeEventFilter(this);
  page_widget_ = now;
  wheel_turn_ = 0;
  if (now) now->installEventFilter(this);
}

bool PageZoom::wheel(QEvent *event) {
  auto *turn = static_cast<QWheelEvent *>(event);
  const int delta = turn->angleDelta().y();
  if (!(turn->modifiers() & Qt::ControlModifier) || delta == 0) return false;
  if ((delta > 0) != (wheel_turn_ > 0)) wheel_turn_ = 0;
  wheel_turn_ += delta;
  for (; wheel_turn_ >= wheel_notch; wheel_turn_ -= wheel_notch) zoom_in();
  for (; wheel_turn_ <= -wheel_notch; wheel_turn_ += wheel_notch) zoom_out();
  // Left to the engine, Ctrl+wheel zooms in 10 % steps of its own, which neither reach the caller
  // nor outlast a navigation to another site.
  turn->accept();
  return true;
}

bool PageZoom::eventFilter(QObject *watched, QEvent *event) {
  if (watched == view_) {
    switch (event->type()) {
      case QEvent::ChildAdded:
      case QEvent::ChildPolished:
      case QEvent::ChildRemoved:
      case QEvent::LayoutRequest:
      case QEvent::Show:
        follow_page_widget();
        break;
      default:
        break;
    }
  } else if (watched == page_widget_ && event->type() == QEvent::Wheel) {
    return wheel(event);
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace tessivo::platform
