// Every text the client as a whole shows or writes (its command line, start, log and tray menu),
// used as it stands.
#pragma once

#include <QString>

namespace tessivo::app::msg {

// Start and hand-over to a running copy; diagnostic lines.
inline const QString start_failed = QStringLiteral("创建Tessivo桌面客户端失败: %1");
inline const QString running_copy_unreachable = QStringLiteral("Tessivo已在运行，但无法请它显示窗口: %1");
inline const QString unguarded_start = QStringLiteral("无法锁定客户端数据目录，不检查是否已有Tessivo在运行: %1");
inline const QString no_handover_channel = QStringLiteral("无法接收后来启动的显示请求: %1");
inline const QString log_unavailable = QStringLiteral("无法写入日志文件%1: %2");
inline const QString no_qt_translations = QStringLiteral("未找到Qt的中文翻译，部分按钮和对话框将显示英文");
// %1: what was asked for (the variable with its value, the switches), as given.
inline const QString remote_debugging_refused = QStringLiteral("发布版不开放网页引擎的远程调试，已忽略: %1");
// %1: the switches from QTWEBENGINE_CHROMIUM_FLAGS that the engine was given.
inline const QString users_engine_switches = QStringLiteral("网页引擎参数（QTWEBENGINE_CHROMIUM_FLAGS）: %1");

// The tray icon's menu.
inline const QString tray_show = QStringLiteral("显示工作台");
inline const QString tray_hide = QStringLiteral("最小化到托盘");
inline const QString tray_start_at_login = QStringLiteral("开机启动");
inline const QString tray_export_diagnostics = QStringLiteral("导出诊断信息");
inline const QString tray_quit = QStringLiteral("退出Tessivo");

// Starting with the computer, chosen in the tray menu. %1: why not.
inline const QString start_at_login_failed = QStringLiteral("无法设置开机启动：%1");
inline const QString stop_at_login_failed = QStringLiteral("无法取消开机启动：%1");

// The dialog in which a server or proxy that asks for a password gets one.
inline const QString password_title = QStringLiteral("Tessivo - 身份验证");

// The support bundle: its name (%1 the local time, yyyyMMdd-hhmmss), the notices that follow it,
// and its versions file (%1 client, %2 service, %3 Qt at run time, %4 Qt built against, %5 Chromium,
// %6 system, %7 kernel, %8 processor, %9 program's build, %10 screens, %11 their scales, %12 the
// debug lines written: debug_lines_off, or debug_lines_on with the categories).
inline const QString bundle_name = QStringLiteral("Tessivo-诊断信息-%1.zip");
inline const QString bundle_written_title = QStringLiteral("诊断信息已导出");
inline const QString bundle_written_text = QStringLiteral("%1\n已保存到下载文件夹，点击打开所在文件夹");
inline const QString bundle_failed_title = QStringLiteral("诊断信息导出失败");
inline const QString no_download_folder = QStringLiteral("无法确定下载文件夹");
inline const QString bundle_versions = QStringLiteral(
    "客户端: %1\n"
    "服务: %2\n"
    "Qt: %3（构建时 %4）\n"
    "网页引擎: Chromium %5\n"
    "系统: %6\n"
    "内核: %7\n"
    "处理器: %8（程序 %9）\n"
    "屏幕: %10 个，缩放 %11\n"
    "调试日志: %12\n");
inline const QString debug_lines_off = QStringLiteral("关闭");
inline const QString debug_lines_on = QStringLiteral("开启（%1）");

// The command line.
inline const QString unknown_folder = QStringLiteral("（无法确定）");

// %1 name and version, %2 description, %3 data folder, %4 log file, %5 and %6 what this build does
// with QTWEBENGINE_CHROMIUM_FLAGS and QTWEBENGINE_REMOTE_DEBUGGING (help_flags_…, help_remote_…).
inline const QString help_text = QStringLiteral(
    "%1\n%2\n"
    "\n"
    "用法: tessivo [选项]\n"
    "\n"
    "选项:\n"
    "  -h, --help     显示本说明后退出\n"
    "  --version      显示名称和版本后退出\n"
    "  --autostart    开机启动时由系统传入：客户端在托盘中启动，点击托盘图标后才显示窗口\n"
    "  --debug-log    把调试信息（每次拒绝和规则判断的原因与地址）也写入日志，供技术支持排查问题；\n"
    "                 须先退出正在运行的客户端\n"
    "  其他参数由 Qt 处理（例如 -platform xcb）；网页引擎（Chromium）不读取命令行，\n"
    "  它的参数只能写在 QTWEBENGINE_CHROMIUM_FLAGS 中。\n"
    "\n"
    "客户端读取的环境变量:\n"
    "  XHS_DESKTOP_SMOKE_SCENARIO     安装包验收场景: bootstrap、offline、retry 或 load-timeout\n"
    "                                 （须完全一致）；其他值或未设置时正常运行\n"
    "  XHS_DESKTOP_SMOKE_RESULT_FILE  验收通过后写入结果的文件\n"
    "  QTWEBENGINE_CHROMIUM_FLAGS     %5\n"
    "  QTWEBENGINE_DISABLE_SANDBOX    设为 1 时关闭网页引擎的沙箱（以 root 运行时必须设置）\n"
    "  QTWEBENGINE_REMOTE_DEBUGGING   %6\n"
    "  QT_LOGGING_RULES               Qt 的日志规则；tessivo.*.debug=true 与 --debug-log 相同\n"
    "  XDG_DATA_HOME                  数据目录所在的目录（默认 ~/.local/share；Windows 为 %APPDATA%）\n"
    "  XDG_RUNTIME_DIR                单实例通道所在的目录\n"
    "\n"
    "文件:\n"
    "  数据目录  %3\n"
    "  日志      %4\n"
    "            超过 1 MiB 时另起新文件，上一份保留为 tessivo.log.1\n"
    "  账号档案  数据目录下的 account-state（本机节点授权 node-token 也在这里）\n"
    "  网页数据  数据目录下的 webview\n"
    "  登录组件  程序所在目录下的 resources/login-helper/\n");
// What help_text says of the two variables in a development build, which lets remote debugging
// through, and in a release build.
inline const QString help_flags_development = QStringLiteral("追加给网页引擎的参数，启动时写入日志");
inline const QString help_remote_debugging_development =
    QStringLiteral("在该端口（或 地址:端口）开放网页引擎的远程调试（仅开发版；发布版忽略）");
inline const QString help_flags_release = QStringLiteral("追加给网页引擎的参数（远程调试参数除外），启动时写入日志");
inline const QString help_remote_debugging_release =
    QStringLiteral("发布版不开放远程调试：忽略此变量及远程调试参数，并在日志中注明");

}  // namespace tessivo::app::msg
