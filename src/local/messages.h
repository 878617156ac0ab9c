// Every text the local browser components show or return, used as it stands.
#pragma once

#include <QString>

namespace tessivo::local::msg {

// Directories and the helper's location.
inline const QString no_data_dir = QStringLiteral("无法定位客户端数据目录");
inline const QString cannot_create_state_dir = QStringLiteral("无法创建本机账号档案目录：%1");
inline const QString no_resource_dir = QStringLiteral("无法定位客户端资源目录，请重新安装客户端");
inline const QString helper_missing = QStringLiteral("客户端缺少 Camoufox 登录组件（%1），请重新下载安装完整版本");

// Scan-code login.
inline const QString login_refused = QStringLiteral("隔离验收不会启动小红书扫码或业务操作");
inline const QString login_not_started = QStringLiteral("无法启动 Camoufox 登录组件：%1");
inline const QString login_starting = QStringLiteral("正在启动本机 Camoufox…");
inline const QString login_preparing = QStringLiteral("正在准备登录窗口…");
inline const QString login_unfinished = QStringLiteral("扫码登录未完成");
inline const QString login_no_profile = QStringLiteral("Camoufox 未保存本机登录档案，请重试");
inline const QString login_crashed = QStringLiteral("Camoufox 登录组件异常退出：%1");
inline const QString login_exited = QStringLiteral("Camoufox 登录组件已退出（状态：%1）");
inline const QString login_account_busy = QStringLiteral("该账号正在扫码登录，请先完成或关闭已打开的登录窗口");
inline const QString login_too_many = QStringLiteral("最多同时进行 %1 个扫码登录，请先完成或关闭已打开的登录窗口");
// The account's name the page is given when the helper reported none.
inline const QString default_account_name = QStringLiteral("小红书账号");

// Local collection worker.
inline const QString worker_refused = QStringLiteral("隔离验收不会运行实际客户的采集任务");
inline const QString bad_token = QStringLiteral("桌面采集节点授权格式无效");
inline const QString token_not_written = QStringLiteral("无法刷新本机节点授权：%1");
inline const QString token_not_saved = QStringLiteral("无法保存本机节点授权：%1");
inline const QString not_the_service = QStringLiteral("本机采集只允许连接正式 HTTPS 服务地址");
inline const QString worker_not_started = QStringLiteral("无法启动本地采集引擎：%1");
inline const QString worker_starting = QStringLiteral("正在启动本机 Camoufox 采集引擎…");
inline const QString worker_running = QStringLiteral("本地采集运行中");
inline const QString worker_engine_stopped = QStringLiteral("本地采集引擎已停止");
inline const QString worker_stopped = QStringLiteral("本地采集已停止，稍后自动重启");

// Post reading and profile removal.
inline const QString read_refused = QStringLiteral("隔离验收不会读取实际小红书作品");
inline const QString read_wrong_caller = QStringLiteral("仅可从已登录的创作工作台读取作品");
inline const QString bad_reference = QStringLiteral("请粘贴一条小红书作品链接或完整分享文字");
inline const QString read_bad_profile = QStringLiteral("本机账号档案不可用，请先到账号管理页重新登录一次");
inline const QString read_not_started = QStringLiteral("无法启动本机读取组件：%1");
inline const QString read_no_content = QStringLiteral("本机没有返回可用的作品内容");
inline const QString read_unfinished = QStringLiteral("本机读取未完成，请检查账号登录状态后重试");
inline const QString read_timed_out = QStringLiteral("本机读取超时，请稍后重试");
inline const QString remove_refused = QStringLiteral("隔离验收不会访问或删除实际账号档案");
inline const QString remove_bad_profile = QStringLiteral("本机账号档案编号无效");
inline const QString remove_not_started = QStringLiteral("无法启动本机档案清理：%1");
inline const QString profile_in_use = QStringLiteral("档案正在使用，请稍后重试");
inline const QString remove_timed_out = QStringLiteral("本机档案清理超时，请稍后重试");

}  // namespace tessivo::local::msg
