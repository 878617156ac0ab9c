// Every text the startup road (readiness check, workbench window, load protocol) shows or
// returns, used as it stands.
#pragma once

#include <QString>

namespace tessivo::startup::msg {

// Readiness check, and the two markers the startup page turns into screens of its own.
inline const QString proxy_unavailable = QStringLiteral("SYSTEM_PROXY_UNAVAILABLE");
inline const QString update_required_prefix = QStringLiteral("CLIENT_UPDATE_REQUIRED|");
inline const QString clients_not_built = QStringLiteral("无法准备安全连接，请重新打开客户端。");
inline const QString no_response = QStringLiteral("暂时无法安全连接服务，请检查网络、代理或系统时间后重试。");
inline const QString service_unavailable = QStringLiteral("服务正在升级或暂时不可用，请稍后重试。");
inline const QString bad_content = QStringLiteral("服务返回内容异常，请稍后重试。");
inline const QString bad_version = QStringLiteral("服务版本信息异常，请稍后重试。");

// open_workbench.
inline const QString not_from_startup_page = QStringLiteral("请从客户端本地启动页重试。");
inline const QString test_window_failed = QStringLiteral("无法创建隔离的超时测试窗口。");
inline const QString acceptance_offline = QStringLiteral("暂时无法连接服务，请检查网络后重试。");
inline const QString busy = QStringLiteral("正在连接，请稍候。");
inline const QString cannot_close_old = QStringLiteral("无法重建工作台，请退出后重新打开。");
inline const QString old_still_open = QStringLiteral("工作台尚未响应，请退出客户端后重新打开。");
inline const QString bad_service_address = QStringLiteral("客户端服务地址异常，请重新安装。");
inline const QString workbench_window_failed = QStringLiteral("无法打开工作台，请重新启动客户端。");
// A diagnostic line, not shown to the user.
inline const QString browser_flood = QStringLiteral("工作台页面打开默认浏览器过于频繁，已忽略: %1");

// Load protocol.
inline const QString stale_report = QStringLiteral("页面就绪信息已过期。");
inline const QString cannot_restore = QStringLiteral("无法恢复工作台窗口。");
inline const QString cannot_show = QStringLiteral("无法显示工作台窗口。");
inline const QString load_failed = QStringLiteral("页面资源或脚本未能正常加载，请重试。不会因此清除本机账号档案。");
inline const QString load_timed_out =
    QStringLiteral("工作台暂时未能加载，请检查网络后重试。账号档案仍保存在本机，不需要反复扫码。");
// The startup page's error when the error's own text cannot reach the page.
inline const QString connection_error_fallback = QStringLiteral("连接异常，请重试");

// Window titles; the startup window takes the last one while it shows an error.
inline const QString startup_title = QStringLiteral("Tessivo - 启动工作台");
inline const QString workbench_title = QStringLiteral("Tessivo - 智能获客工作台");
inline const QString connection_error_title = QStringLiteral("Tessivo - 连接提示");

}  // namespace tessivo::startup::msg
