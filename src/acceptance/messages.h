// Every text of the installer acceptance mode, used as it stands.
#pragma once

#include <QString>

namespace tessivo::acceptance::msg {

inline const QString acceptance_only = QStringLiteral("该命令仅用于隔离的安装包验收。");
inline const QString missing_result_path = QStringLiteral("缺少安装包验收结果路径。");
inline const QString result_not_written = QStringLiteral("无法写入验收结果。");

}  // namespace tessivo::acceptance::msg
