// Every text of the installer acceptance mode, used as it stands.
#pragma once

#include <QString>

namespace tessivo::acceptance::msg {

inline const QString acceptance_only = QStringLiteral("该命令仅用于隔离的安装包验收。");
inline const QString missing_result_path = QStringLiteral("缺少安装包验收结果路径。");
inline const QString result_not_written = QStringLiteral("无法写入验收结果。");
// The diagnostic line of a report that wrote no result; %1 one of the two above.
inline const QString run_goes_on = QStringLiteral("安装包验收未写入结果，客户端继续运行: %1");

}  // namespace tessivo::acceptance::msg
