// A connection to the X display the benchmarks run on, where no window manager runs: the client's
// top-level windows are the root window's own children, known by their titles.
#pragma once

#include <QString>

struct xcb_connection_t;

class XDisplay {
 public:
  XDisplay();  // the display of $DISPLAY; see ok()
  ~XDisplay();
  XDisplay(const XDisplay &) = delete;
  XDisplay &operator=(const XDisplay &) = delete;

  bool ok() const { return connection_ != nullptr; }
  xcb_connection_t *connection() const { return connection_; }
  unsigned root() const { return root_; }
  unsigned atom(const char *name) const;
  // The window's title as its program set it (the EWMH name, else the ICCCM one); empty if none.
  QString title_of(unsigned window) const;

 private:
  xcb_connection_t *connection_ = nullptr;
  unsigned root_ = 0;
  unsigned net_wm_name_ = 0;
};
