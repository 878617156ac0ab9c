#include "soak_display.h"

#include <xcb/xcb.h>
#include <cstdlib>

SoakDisplay::SoakDisplay() {
  if (!display_.ok()) return;
  connection_ = display_.connection();
  wm_protocols_ = display_.atom("WM_PROTOCOLS");
  wm_delete_window_ = display_.atom("WM_DELETE_WINDOW");
}

SoakDisplay::~SoakDisplay() = default;

std::optional<unsigned> SoakDisplay::mapped_window(const QString &title) {
  if (!connection_) return std::nullopt;
  // With no window manager the client's top-level windows are the root's own children.
  auto *tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, display_.root()), nullptr);
  if (!tree) return std::nullopt;
  std::optional<unsigned> found;
  const xcb_window_t *children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
    auto *attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (viewable && display_.title_of(children[i]) == title) found = children[i];
  }
  std::free(tree);
  return found;
}

bool SoakDisplay::shown(const QString &title) {
  return mapped_window(title).has_value();
}

bool SoakDisplay::ask_to_close(const QString &title) {
  const std::optional<unsigned> window = mapped_window(title);
  if (!window) return false;
  xcb_client_message_event_t event{};
  event.response_type = XCB_CLIENT_MESSAGE;
  event.format = 32;
  event.window = *window;
  event.type = wm_protocols_;
  event.data.data32[0] = wm_delete_window_;
  event.data.data32[1] = XCB_CURRENT_TIME;
  xcb_send_event(connection_, 0, *window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char *>(&event));
  xcb_flush(connection_);
  return true;
}
