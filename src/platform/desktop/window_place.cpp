#include "platform/desktop/window_place.h"

#include <algorithm>
#include <limits>

namespace tessivo::platform {

namespace {

// How much of a window's top edge must lie on a screen for its title bar to be grabbed.
constexpr int reachable_width = 100;
// Room above the client area for a title bar, where a moved window's frame goes.
constexpr int title_bar_room = 32;

bool reachable_on(const QRect &window, const QRect &screen) {
  if (window.top() < screen.top() || window.top() > screen.bottom()) return false;
  const int shown = std::min(window.right(), screen.right()) - std::max(window.left(), screen.left()) + 1;
  return shown >= std::min(window.width(), reachable_width);
}

// Distance between the window's centre and the nearest point of the screen (0 inside it).
long long distance_squared(const QRect &window, const QRect &screen) {
  const QPoint centre = window.center();
  const long long dx = centre.x() - std::clamp(centre.x(), screen.left(), screen.right());
  const long long dy = centre.y() - std::clamp(centre.y(), screen.top(), screen.bottom());
  return dx * dx + dy * dy;
}

}  // namespace

QRect place_on_screens(const QRect &saved, const QList<QRect> &screens) {
  if (screens.isEmpty()) return saved;
  if (std::any_of(screens.begin(), screens.end(), [&](const QRect &screen) { return reachable_on(saved, screen); }))
    return saved;
  QRect nearest = screens.front();
  long long best = std::numeric_limits<long long>::max();
  for (const QRect &screen : screens) {
    if (const long long distance = distance_squared(saved, screen); distance < best) {
      best = distance;
      nearest = screen;
    }
  }
  const QRect room = nearest.adjusted(0, std::min(title_bar_room, nearest.height() / 2), 0, 0);
  const QSize size = saved.size().boundedTo(room.size());
  const int x = std::clamp(saved.x(), room.left(), room.right() - size.width() + 1);
  const int y = std::clamp(saved.y(), room.top(), room.bottom() - size.height() + 1);
  return QRect(QPoint(x, y), size);
}

}  // namespace tessivo::platform
