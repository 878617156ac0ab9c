#include "desktop_windows.h"

#include <dlfcn.h>
#include <QHash>
#include <QRegularExpression>
#include <functional>

#include "page_helpers.h"

// Last: Xlib's macros (Bool, Status, None, True, False) would spoil Qt's headers.
#include <X11/Xatom.h>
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

std::optional<QRect> window_geometry(unsigned long window) {
  const auto shell = xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
  if (!shell) return std::nullopt;
  QHash<QString, int> values;
  for (const QString &line : shell->split(QLatin1Char('\n')))
    values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
  return QRect(values.value("X"), values.value("Y"), values.value("WIDTH"), values.value("HEIGHT"));
}

namespace {

// Runs `work` with a connection to the display and the Xlib functions it needs; false when there
// is none.
struct Xlib {
  decltype(&XInternAtom) intern_atom;
  decltype(&XGetAtomName) atom_name;
  decltype(&XChangeProperty) change_property;
  decltype(&XGetWindowProperty) get_property;
  decltype(&XFree) free;
  Display *display;
};

bool with_xlib(const std::function<void(const Xlib &)> &work) {
  void *library = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
  if (!library) return false;
  const auto open_display = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(library, "XOpenDisplay"));
  const auto close_display = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(library, "XCloseDisplay"));
  const auto sync = reinterpret_cast<decltype(&XSync)>(dlsym(library, "XSync"));
  Xlib xlib{reinterpret_cast<decltype(&XInternAtom)>(dlsym(library, "XInternAtom")),
            reinterpret_cast<decltype(&XGetAtomName)>(dlsym(library, "XGetAtomName")),
            reinterpret_cast<decltype(&XChangeProperty)>(dlsym(library, "XChangeProperty")),
            reinterpret_cast<decltype(&XGetWindowProperty)>(dlsym(library, "XGetWindowProperty")),
            reinterpret_cast<decltype(&XFree)>(dlsym(library, "XFree")),
            nullptr};
  const bool found = open_display && close_display && sync && xlib.intern_atom && xlib.atom_name &&
                     xlib.change_property && xlib.get_property && xlib.free;
  xlib.display = found ? open_display(nullptr) : nullptr;
  if (xlib.display) {
    work(xlib);
    sync(xlib.display, 0);
    close_display(xlib.display);
  }
  dlclose(library);
  return xlib.display != nullptr;
}

}  // namespace

QStringList window_states(unsigned long window) {
  QStringList states;
  with_xlib([&](const Xlib &x) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long left = 0;
    unsigned char *data = nullptr;
    if (x.get_property(x.display, window, x.intern_atom(x.display, "_NET_WM_STATE", 0), 0, 64, 0, XA_ATOM, &type,
                       &format, &count, &left, &data) != 0 ||
        !data)
      return;
    const auto *atoms = reinterpret_cast<const Atom *>(data);
    for (unsigned long i = 0; i < count; ++i) {
      if (char *name = x.atom_name(x.display, atoms[i])) {
        states << QString::fromLatin1(name);
        x.free(name);
      }
    }
    x.free(data);
  });
  return states;
}

bool set_window_states(unsigned long window, const QStringList &states) {
  return with_xlib([&](const Xlib &x) {
    QList<Atom> atoms;
    for (const QString &state : states) atoms << x.intern_atom(x.display, state.toLatin1().constData(), 0);
    x.change_property(x.display, window, x.intern_atom(x.display, "_NET_WM_STATE", 0), XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char *>(atoms.constData()), int(atoms.size()));
  });
}

}  // namespace tessivo::test
