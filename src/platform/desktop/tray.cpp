#include "platform/desktop/tray.h"

#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSystemTrayIcon>

#include "platform/messages.h"

namespace tessivo::platform {

Tray::Tray(const QIcon &icon, const QVector<TrayMenuItem> &items)
    : menu_(std::make_unique<QMenu>()), icon_(std::make_unique<QSystemTrayIcon>(icon)) {
  for (const auto &item : items) {
    if (item.id.isEmpty()) {
      menu_->addSeparator();
      continue;
    }
    QAction *action = menu_->addAction(item.title);
    if (item.checkable) {
      action->setCheckable(true);
      checkable_.insert(item.id, action);
    }
    connect(action, &QAction::triggered, this, [this, id = item.id](bool checked) {
      if (handler_) handler_({TrayEvent::Kind::MenuItem, id, checked});
    });
  }
  icon_->setContextMenu(menu_.get());
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    if (!handler_) return;
    handler_(reason == QSystemTrayIcon::Trigger ? TrayEvent{TrayEvent::Kind::LeftClick, {}}
                                                : TrayEvent{TrayEvent::Kind::Other, {}});
  });
  connect(icon_.get(), &QSystemTrayIcon::messageClicked, this, [this] {
    if (on_message_click_) on_message_click_();
  });
}

Tray::~Tray() = default;

void Tray::set_handler(std::function<void(const TrayEvent &)> handler) {
  handler_ = std::move(handler);
}

void Tray::set_checked(const QString &id, bool checked) {
  if (QAction *action = checkable_.value(id)) action->setChecked(checked);
}

void Tray::show() {
  icon_->show();
}

void Tray::remove() {
  icon_->hide();
}

void Tray::show_notice(const Notice &notice) {
  if (icon_->isVisible() && QSystemTrayIcon::isSystemTrayAvailable() && QSystemTrayIcon::supportsMessages()) {
    // One message shows at a time; a click belongs to the latest.
    on_message_click_ = notice.on_click;
    icon_->showMessage(notice.title, notice.text, QSystemTrayIcon::Information);
    return;
  }
  if (notice_box_) notice_box_->close();
  auto *box = new QMessageBox(QMessageBox::Information, notice.title, notice.text, QMessageBox::Close);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setAttribute(Qt::WA_ShowWithoutActivating);
  box->setModal(false);
  if (notice.on_click) {
    QPushButton *open = box->addButton(msg::notice_open, QMessageBox::AcceptRole);
    connect(open, &QPushButton::clicked, this, [click = notice.on_click] { click(); });
  }
  notice_box_ = box;
  box->show();
}

}  // namespace tessivo::platform
