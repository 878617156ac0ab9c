// The notification-area icon with its fixed menu; reports clicks and chosen items as events.
#pragma once

#include <QHash>
#include <QIcon>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

#include "platform/shell.h"

class QAction;
class QMenu;
class QMessageBox;
class QSystemTrayIcon;

namespace tessivo::platform {

struct TrayMenuItem {
  QString id;  // empty: a separator
  QString title;
  bool checkable = false;  // an on/off setting shown with a check mark
};

struct TrayEvent {
  enum class Kind { LeftClick, MenuItem, Other };
  Kind kind = Kind::Other;
  QString item_id;       // for MenuItem
  bool checked = false;  // for a checkable MenuItem: its state once chosen
};

class Tray : public QObject {
  Q_OBJECT
 public:
  Tray(const QIcon &icon, const QVector<TrayMenuItem> &items);
  ~Tray() override;

  void set_handler(std::function<void(const TrayEvent &)> handler);
  // The check mark of a checkable item, as the setting it stands for is.
  void set_checked(const QString &id, bool checked);
  void show();
  // Takes the icon out of the notification area at once, on the calling (main) thread.
  void remove();
  // A message from the icon; where there is no notification area to show it, a small window of
  // its own that does not take the keyboard from the user's work.
  void show_notice(const Notice &notice);

 private:
  std::unique_ptr<QMenu> menu_;
  QHash<QString, QAction *> checkable_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::function<void(const TrayEvent &)> handler_;
  std::function<void()> on_message_click_;
  QPointer<QMessageBox> notice_box_;
};

}  // namespace tessivo::platform
