#include "desktop_windows.h"

#include <dlfcn.h>
#include <QRegularExpression>

#include "page_helpers.h"

// Last: Xlib's macros (Bool, Status, None, True, False) would spoil Qt's headers.
#include <X11/Xlib.h>

namespace tessivo::test {

unsigned long visible_window(const QString &title) {
  const auto ids = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"),
                            QStringLiteral("^%1$").arg(QRegularExpression::escape(title))});
  return ids && !ids->isEmpty() ? ids->section(QLatin1Char('\n'), 0, 0).toULong() : 0;
}

QStringList titles_of_visible_windows() {
  QStringList titles;
  const auto ids =
      xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QString()});
  if (!ids) return titles;
  for (const QString &id : ids->split(QLatin1Char('\n'), Qt::SkipEmptyParts))
    if (const auto name = xdotool({QStringLiteral("getwindowname"), id})) titles << *name;
  return titles;
}

// Xlib is looked up at run time, so the tests need no link to it.
bool ask_window_to_close(unsigned long window) {
  void *library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  const auto open_display = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(library, "XOpenDisplay"));
  const auto close_display = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(library, "XCloseDisplay"));
  const auto intern_atom = reinterpret_cast<decltype(&XInternAtom)>(dlsym(library, "XInternAtom"));
  const auto send_event = reinterpret_cast<decltype(&XSendEvent)>(dlsym(library, "XSendEvent"));
  const auto sync = reinterpret_cast<decltype(&XSync)>(dlsym(library, "XSync"));
  Display *display =
      open_display && close_display && intern_atom && send_event && sync ? open_display(nullptr) : nullptr;
  if (display) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = intern_atom(display, "WM_PROTOCOLS", 0);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(intern_atom(display, "WM_DELETE_WINDOW", 0));
    event.xclient.data.l[1] = CurrentTime;
    send_event(display, window, 0, NoEventMask, &event);
    sync(display, 0);
    close_display(display);
  }
  dlclose(library);
  return display != nullptr;
}

}  // namespace tessivo::test
