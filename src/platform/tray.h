// The notification-area icon with its fixed menu; reports clicks and chosen items as events.
#pragma once

#include <QIcon>
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>
#include <memory>

class QMenu;
class QSystemTrayIcon;

namespace tessivo::platform {

struct TrayMenuItem {
  QString id;  // empty: a separator
  QString title;
};

struct TrayEvent {
  enum class Kind { LeftClick, MenuItem, Other };
  Kind kind = Kind::Other;
  QString item_id;  // for MenuItem
};

class Tray : public QObject {
  Q_OBJECT
 public:
  Tray(const QIcon &icon, const QVector<TrayMenuItem> &items);
  ~Tray() override;

  void set_handler(std::function<void(const TrayEvent &)> handler);
  void show();
  // Takes the icon out of the notification area at once, on the calling (main) thread.
  void remove();

 private:
  std::unique_ptr<QMenu> menu_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::function<void(const TrayEvent &)> handler_;
};

}  // namespace tessivo::platform
