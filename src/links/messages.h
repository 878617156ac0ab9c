// Every text the outside links and the post viewer show or return, used as it stands.
#pragma once

#include <QString>

namespace tessivo::links::msg {

inline const QString invalid_link = QStringLiteral("链接地址无效。");
inline const QString link_refused = QStringLiteral("仅允许客户端打开官方下载、原帖、找图及支付入口。");
inline const QString viewer_unavailable = QStringLiteral("无法打开内置原帖窗口，请稍后重试。");
inline const QString browser_failed = QStringLiteral("无法打开系统浏览器，请稍后重试。");
inline const QString download_refused = QStringLiteral("请从本地启动页下载安装。");
inline const QString download_failed = QStringLiteral("无法打开下载入口，请稍后重试。");

// The post viewer: its title, and the workbench's alert when it cannot be made (with the reason
// when the reason can reach the page).
inline const QString post_viewer_title = QStringLiteral("小红书原帖 - Tessivo内置查看器");
inline const QString viewer_not_opened_because = QStringLiteral("无法打开内置原帖窗口：");
inline const QString viewer_not_opened = QStringLiteral("无法打开内置原帖窗口");

}  // namespace tessivo::links::msg
