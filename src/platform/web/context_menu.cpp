#include "platform/web/context_menu.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QWebEngineContextMenuRequest>
#include <QWebEnginePage>
#include <QWebEngineView>

#include "platform/messages.h"

namespace tessivo::platform {

namespace {

void add_group(QList<MenuEntry> &entries, std::initializer_list<MenuEntry> group) {
  if (!entries.isEmpty() && entries.last().item != MenuItem::Separator) entries.append({MenuItem::Separator});
  entries.append(group);
}

MenuFacts facts_of(const QWebEngineContextMenuRequest &request) {
  using Flag = QWebEngineContextMenuRequest::EditFlag;
  const auto flags = request.editFlags();
  return {
      .editable = request.isContentEditable(),
      .selection = !request.selectedText().isEmpty(),
      // A script address is no place to go or to hand to anyone.
      .link = request.linkUrl().scheme() == QLatin1String("javascript") ? QUrl() : request.linkUrl(),
      .image = request.mediaType() == QWebEngineContextMenuRequest::MediaTypeImage && request.mediaUrl().isValid() &&
               !request.mediaUrl().isEmpty(),
      .can_undo = flags.testFlag(Flag::CanUndo),
      .can_redo = flags.testFlag(Flag::CanRedo),
      .can_cut = flags.testFlag(Flag::CanCut),
      .can_copy = flags.testFlag(Flag::CanCopy),
      .can_paste = flags.testFlag(Flag::CanPaste),
      .can_select_all = flags.testFlag(Flag::CanSelectAll),
  };
}

struct ItemAction {
  QString text;
  QWebEnginePage::WebAction action;
};

ItemAction action_of(MenuItem item) {
  switch (item) {
    case MenuItem::Undo:
      return {msg::menu_undo, QWebEnginePage::Undo};
    case MenuItem::Redo:
      return {msg::menu_redo, QWebEnginePage::Redo};
    case MenuItem::Cut:
      return {msg::menu_cut, QWebEnginePage::Cut};
    case MenuItem::Copy:
      return {msg::menu_copy, QWebEnginePage::Copy};
    case MenuItem::Paste:
      return {msg::menu_paste, QWebEnginePage::Paste};
    case MenuItem::SelectAll:
      return {msg::menu_select_all, QWebEnginePage::SelectAll};
    // Loaded by the menu itself (see attach_context_menu): the engine's own action loaded the
    // page's address instead of the link's (Qt 6.4).
    case MenuItem::OpenLink:
      return {msg::menu_open_link, QWebEnginePage::NoWebAction};
    case MenuItem::CopyLinkAddress:
      return {msg::menu_copy_link_address, QWebEnginePage::CopyLinkToClipboard};
    case MenuItem::CopyImage:
      return {msg::menu_copy_image, QWebEnginePage::CopyImageToClipboard};
    case MenuItem::Separator:
      break;
  }
  return {{}, QWebEnginePage::NoWebAction};
}

}  // namespace

QList<MenuEntry> context_menu_entries(const MenuFacts &facts) {
  QList<MenuEntry> entries;
  if (!facts.link.isEmpty() && facts.link.isValid())
    add_group(entries, {{MenuItem::OpenLink}, {MenuItem::CopyLinkAddress}});
  if (facts.image) add_group(entries, {{MenuItem::CopyImage}});
  if (facts.editable) {
    add_group(entries, {{MenuItem::Undo, facts.can_undo}, {MenuItem::Redo, facts.can_redo}});
    add_group(entries,
              {{MenuItem::Cut, facts.can_cut}, {MenuItem::Copy, facts.can_copy}, {MenuItem::Paste, facts.can_paste}});
    add_group(entries, {{MenuItem::SelectAll, facts.can_select_all}});
  } else if (facts.selection) {
    add_group(entries, {{MenuItem::Copy}});
  }
  return entries;
}

void attach_context_menu(QWebEngineView *view) {
  view->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(view, &QWidget::customContextMenuRequested, view, [view](const QPoint &at) {
    const QWebEngineContextMenuRequest *request = view->lastContextMenuRequest();
    if (!request) return;
    const QList<MenuEntry> entries = context_menu_entries(facts_of(*request));
    if (entries.isEmpty()) return;
    auto *menu = new QMenu(view);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The page the menu was asked for: a reload may give the view another before the choice.
    QPointer<QWebEnginePage> page(view->page());
    const QUrl link = request->linkUrl();
    for (const MenuEntry &entry : entries) {
      if (entry.item == MenuItem::Separator) {
        menu->addSeparator();
        continue;
      }
      const ItemAction item = action_of(entry.item);
      QAction *action = menu->addAction(item.text);
      action->setEnabled(entry.enabled);
      if (entry.item == MenuItem::OpenLink) {
        // A load is a navigation the page is asked about, so the window's rule decides as for a
        // click: a service link opens, an allowed outside one goes to the browser, any other is
        // refused.
        QObject::connect(action, &QAction::triggered, view, [page, link] {
          if (page) page->load(link);
        });
        continue;
      }
      QObject::connect(action, &QAction::triggered, view, [page, web_action = item.action] {
        if (page) page->triggerAction(web_action);
      });
    }
    menu->popup(view->mapToGlobal(at));
  });
}

}  // namespace tessivo::platform
