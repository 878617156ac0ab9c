#include "platform/tray.h"

#include <QMenu>
#include <QSystemTrayIcon>

namespace tessivo::platform {

Tray::Tray(const QIcon &icon, const QVector<TrayMenuItem> &items)
    : menu_(std::make_unique<QMenu>()), icon_(std::make_unique<QSystemTrayIcon>(icon)) {
  for (const auto &item : items) {
    if (item.id.isEmpty()) {
      menu_->addSeparator();
      continue;
    }
    QAction *action = menu_->addAction(item.title);
    connect(action, &QAction::triggered, this, [this, id = item.id] {
      if (handler_) handler_({TrayEvent::Kind::MenuItem, id});
    });
  }
  icon_->setContextMenu(menu_.get());
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (!handler_) return;
    handler_(reason == QSystemTrayIcon::Trigger ? TrayEvent{TrayEvent::Kind::LeftClick, {}}
                                                : TrayEvent{TrayEvent::Kind::Other, {}});
  });
}

Tray::~Tray() = default;

void Tray::set_handler(std::function<void(const TrayEvent &)> handler) {
  handler_ = std::move(handler);
}

void Tray::show() {
  icon_->show();
}

void Tray::remove() {
  icon_->hide();
}

}  // namespace tessivo::platform
