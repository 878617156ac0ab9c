// The test display's windows as a desktop user meets them: found by title, and asked to close as a
// window manager's close button asks.
#pragma once

#include <QString>
#include <QStringList>

namespace tessivo::test {

// The first visible top-level window with exactly this title; 0 when there is none.
unsigned long visible_window(const QString &title);

// The titles of the visible top-level windows.
QStringList titles_of_visible_windows();

// What a window manager sends when the user presses a window's close button (WM_DELETE_WINDOW,
// ICCCM 4.2.8.1); no manager runs on the test display. False when the display cannot be reached.
bool ask_window_to_close(unsigned long window);

}  // namespace tessivo::test
