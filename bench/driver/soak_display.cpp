#include "soak_display.h"

#include <xcb/xcb.h>
#include <cstdlib>
#include <cstring>

namespace {

xcb_atom_t intern(xcb_connection_t *connection, const char *name) {
  auto *reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
  std::free(reply);
  return atom;
}

}  // namespace

SoakDisplay::SoakDisplay() {
  int screen_number = 0;
  connection_ = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection_)) {
    xcb_disconnect(connection_);
    connection_ = nullptr;
    return;
  }
  auto screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
  for (int i = 0; i < screen_number; ++i) xcb_screen_next(&screens);
  root_ = screens.data->root;
  net_wm_name_ = intern(connection_, "_NET_WM_NAME");
  wm_protocols_ = intern(connection_, "WM_PROTOCOLS");
  wm_delete_window_ = intern(connection_, "WM_DELETE_WINDOW");
}

SoakDisplay::~SoakDisplay() {
  if (connection_) xcb_disconnect(connection_);
}

QString SoakDisplay::title_of(unsigned window) {
  for (const xcb_atom_t property : {xcb_atom_t(net_wm_name_), xcb_atom_t(XCB_ATOM_WM_NAME)}) {
    auto *reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (!reply) continue;
    const QString title = QString::fromUtf8(static_cast<const char *>(xcb_get_property_value(reply)),
                                            xcb_get_property_value_length(reply));
    std::free(reply);
    if (!title.isEmpty()) return title;
  }
  return {};
}

std::optional<unsigned> SoakDisplay::mapped_window(const QString &title) {
  if (!connection_) return std::nullopt;
  // With no window manager the client's top-level windows are the root's own children.
  auto *tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, root_), nullptr);
  if (!tree) return std::nullopt;
  std::optional<unsigned> found;
  const xcb_window_t *children = xcb_query_tree_children(tree);
  for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
    auto *attributes =
        xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, children[i]), nullptr);
    const bool viewable = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(attributes);
    if (viewable && title_of(children[i]) == title) found = children[i];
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
