#include "x_display.h"

#include <xcb/xcb.h>
#include <cstdlib>
#include <cstring>

XDisplay::XDisplay() {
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
  net_wm_name_ = atom("_NET_WM_NAME");
}

XDisplay::~XDisplay() {
  if (connection_) xcb_disconnect(connection_);
}

unsigned XDisplay::atom(const char *name) const {
  auto *reply =
      xcb_intern_atom_reply(connection_, xcb_intern_atom(connection_, 0, uint16_t(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
  std::free(reply);
  return atom;
}

QString XDisplay::title_of(unsigned window) const {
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
