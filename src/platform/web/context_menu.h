// The menu a right click in any client window opens: what a user of the page needs (edit, copy,
// a link, an image), in the product's language, and none of the engine's developer items (back,
// reload, view source, save page, inspect, new tab or window).
#pragma once

#include <QList>
#include <QUrl>

class QWebEngineView;

namespace tessivo::platform {

enum class MenuItem { Undo, Redo, Cut, Copy, Paste, SelectAll, OpenLink, CopyLinkAddress, CopyImage, Separator };

// What the engine says about the place clicked.
struct MenuFacts {
  bool editable = false;   // a text field or contenteditable
  bool selection = false;  // text is selected
  QUrl link;               // the link under the pointer; empty when none
  bool image = false;      // an image with an address
  // What the field can do now (only asked for an editable place).
  bool can_undo = false;
  bool can_redo = false;
  bool can_cut = false;
  bool can_copy = false;
  bool can_paste = false;
  bool can_select_all = false;
};

struct MenuEntry {
  MenuItem item;
  bool enabled = true;

  bool operator==(const MenuEntry &) const = default;
};

// The menu for the place, in order; empty when the place offers nothing (then no menu opens).
QList<MenuEntry> context_menu_entries(const MenuFacts &facts);

// Gives the view this menu in place of the engine's. The link's "open" goes through the page's
// navigation rule as a click on it does.
void attach_context_menu(QWebEngineView *view);

}  // namespace tessivo::platform
