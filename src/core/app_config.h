// The application configuration compiled into the client.
#pragma once

#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace tessivo::core::config {

inline const QString product_name = QStringLiteral("Tessivo");
inline const QString version = QStringLiteral("1.0.21");
inline const QString identifier = QStringLiteral("com.brennick.tessivo");
inline const QString authors = QStringLiteral("Brennick Tech");
inline const QString description = QStringLiteral("Tessivo - 小红书获客 SaaS 跨平台桌面客户端");
inline const QStringList bundle_icons = {QStringLiteral("icons/32x32.png"), QStringLiteral("icons/128x128.png"),
                                         QStringLiteral("icons/128x128@2x.png"), QStringLiteral("icons/icon.icns"),
                                         QStringLiteral("icons/icon.ico")};
inline const QString tray_icon = QStringLiteral("icons/32x32.png");
// The language of every text the user meets, the toolkit's and the engine's among them, whatever
// the system's own (a BCP 47 tag).
inline const QString language = QStringLiteral("zh-CN");

// Only addresses of these forms are ever handed to the system browser.
const QRegularExpression &open_pattern();

// The application's names and window icon, for the toolkit.
void apply_to_application();

}  // namespace tessivo::core::config
