// Keeps a window's place (size, position, maximised) for the next start: puts a stored place back
// when the window is built, and hands out the place the user gives it, once it has settled.
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <optional>

#include "platform/desktop/window_place.h"

class QWidget;

namespace tessivo::platform {

class PlaceKeeper : public QObject {
  Q_OBJECT
 public:
  // Gives `window` (not yet on screen) the stored place, if any, brought onto today's screens; from
  // then on `changed` gets the place each time the user has moved, resized or maximised the window
  // and when it leaves the screen. A window that is not on screen (hidden, or shown to its page
  // only) or is minimised has no place to keep. The window owns the unit.
  static PlaceKeeper *attach(QWidget *window, const std::optional<WindowPlace> &stored,
                             std::function<void(const WindowPlace &)> changed);

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  PlaceKeeper(QWidget *window, std::function<void(const WindowPlace &)> changed);

  bool on_screen() const;
  // Hands out where the window is, if it is on screen and not minimised.
  void keep();

  QPointer<QWidget> window_;
  std::function<void(const WindowPlace &)> changed_;
  // A move or resize comes as a stream of events, and a maximise as a resize and a change of
  // state: the place is kept once they have stopped for this long.
  static constexpr int settle_ms = 500;
  QTimer settle_;
  bool shown_on_screen_ = false;
};

}  // namespace tessivo::platform
