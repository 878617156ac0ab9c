// Where a window the user placed comes back at the next start: its client area and whether it
// was maximised, brought onto the screens there are then (screens come and go between runs).
#pragma once

#include <QList>
#include <QRect>

namespace tessivo::platform {

struct WindowPlace {
  QRect geometry;  // the client area in its normal (not maximised) state, logical pixels
  bool maximized = false;
};

// `saved` as it can be used on screens whose available areas are `screens`: kept while the user
// can still reach it (its top edge, where the title bar is grabbed, lies on one of them far enough
// to grab), else moved onto the nearest of them and made smaller where it does not fit there.
// Without screens it is kept.
QRect place_on_screens(const QRect &saved, const QList<QRect> &screens);

}  // namespace tessivo::platform
