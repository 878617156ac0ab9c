// The test display's windows as a desktop user meets them: found by title, and asked to close as a
// window manager's close button asks.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessivo::test {

// The first visible top-level window with exactly this title; 0 when there is none.
unsigned long visible_window(const QString &title);

// The titles of the visible top-level windows.
QStringList titles_of_visible_windows();

// What a window manager sends when the user presses a window's close button (WM_DELETE_WINDOW,
// ICCCM 4.2.8.1); no manager runs on the test display. False when the display cannot be reached.
bool ask_window_to_close(unsigned long window);

// Where the window is on the display: its client area, as no window manager draws a frame here.
std::optional<QRect> window_geometry(unsigned long window);

// The window's _NET_WM_STATE as atom names ("_NET_WM_STATE_MAXIMIZED_VERT", …): what the window
// asks a window manager for and what a manager says it has done.
QStringList window_states(unsigned long window);
// Sets _NET_WM_STATE as a window manager does once it has done what the user asked (maximised
// the window, say). False when the display cannot be reached.
bool set_window_states(unsigned long window, const QStringList &states);

}  // namespace tessivo::test
