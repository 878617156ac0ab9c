// The soak's hands on the X display, where no window manager runs: the client's top-level windows
// by title, whether they are on screen, and the close request a window manager would send.
#pragma once

#include <QString>
#include <optional>

#include "x_display.h"

class SoakDisplay {
 public:
  SoakDisplay();
  ~SoakDisplay();
  SoakDisplay(const SoakDisplay &) = delete;
  SoakDisplay &operator=(const SoakDisplay &) = delete;

  bool ok() const { return connection_ != nullptr; }
  // Whether a top-level window with this title is mapped (on screen).
  bool shown(const QString &title);
  // Sends WM_DELETE_WINDOW to the mapped window with this title, as its close button does.
  bool ask_to_close(const QString &title);

 private:
  std::optional<unsigned> mapped_window(const QString &title);

  XDisplay display_;
  xcb_connection_t *connection_ = nullptr;  // the display's, while it has one
  unsigned wm_protocols_ = 0;
  unsigned wm_delete_window_ = 0;
};
