// Page zoom for any QWebEngineView in a browser's steps: Ctrl+plus, Ctrl+minus, Ctrl+0 and
// Ctrl+wheel; the user's zoom stays through navigations and is handed out to be kept.
#pragma once

#include <QObject>
#include <QPointer>
#include <array>
#include <functional>

class QWebEngineView;
class QWidget;

namespace tessivo::platform {

// Chromium's zoom steps, from 25 % to 500 %, the range the engine accepts.
inline constexpr std::array<double, 17> zoom_levels = {0.25, 1.0 / 3, 0.5,  2.0 / 3, 0.75, 0.8, 0.9, 1.0, 1.1,
                                                       1.25, 1.5,     1.75, 2.0,     2.5,  3.0, 4.0, 5.0};

// A stored factor as it can be used: one outside the steps' range (or no number at all) is 100 %.
double usable_zoom_factor(double stored);

class PageZoom : public QObject {
  Q_OBJECT
 public:
  // Zooms `view` to `initial_factor` (a stored one, see usable_zoom_factor) and gives the view
  // the zoom keys and Ctrl+wheel. `changed` gets each factor the user chooses, to be stored; it is
  // not called for the initial factor. The view owns the unit.
  static PageZoom *attach(QWebEngineView *view, double initial_factor, std::function<void(double factor)> changed);

  double factor() const { return factor_; }
  // One step up or down the levels (none past either end), and back to 100 %.
  void zoom_in();
  void zoom_out();
  void reset();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  PageZoom(QWebEngineView *view, double initial_factor, std::function<void(double)> changed);

  void choose(double factor);
  void follow_page_widget();
  bool wheel(QEvent *event);

  QPointer<QWebEngineView> view_;
  QPointer<QWidget> page_widget_;
  std::function<void(double)> changed_;
  double factor_;
  // What a wheel has turned towards the next step: 120 is one notch; finer wheels and touchpads
  // send parts of it.
  int wheel_turn_ = 0;
};

}  // namespace tessivo::platform
