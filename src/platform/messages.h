// Every text the platform layer shows the user or writes to the log (its dialogs, menus, notices
// and the reasons its operations fail with), used as it stands. None of it names the product:
// the texts are what any desktop program says in these places.
#pragma once

#include <QString>

namespace tessivo::platform::msg {

// The buttons of the client's own dialogs (password, and a page's alert, confirm and prompt).
inline const QString ok = QStringLiteral("确定");
inline const QString cancel = QStringLiteral("取消");

// The dialog in which a server or proxy that asks for a password gets one. %1: its host; the
// realm's %1: the realm the server names.
inline const QString password_server = QStringLiteral("服务器 %1 要求输入用户名和密码。");
inline const QString password_proxy = QStringLiteral("代理服务器 %1 要求输入用户名和密码。");
inline const QString password_realm = QStringLiteral("提示：%1");
inline const QString password_refused = QStringLiteral("用户名或密码不正确，请重新输入。");
inline const QString password_user = QStringLiteral("用户名：");
inline const QString password_password = QStringLiteral("密码：");

// Why the single-copy guard cannot hold the data folder, or cannot listen for later starts.
// %1: the lock file; lock_held's %2: how many seconds the holder was given to answer.
inline const QString lock_held = QStringLiteral("%1 由另一个运行中的进程持有，它在 %2 秒内没有接受请求");
inline const QString lock_not_permitted = QStringLiteral("没有权限创建 %1");
inline const QString lock_not_created = QStringLiteral("无法创建 %1");
inline const QString no_channel_path = QStringLiteral("没有可用的通道路径（路径过长）");

// Why starting at login cannot be set or unset. %1: the folder or file; %2: the system's reason.
inline const QString no_config_folder = QStringLiteral("找不到用户的配置目录");
inline const QString autostart_folder_not_made = QStringLiteral("无法创建目录%1");
inline const QString autostart_not_written = QStringLiteral("无法写入%1：%2");
inline const QString autostart_not_removed = QStringLiteral("无法删除%1：%2");
inline const QString run_key_not_written = QStringLiteral("注册表写入失败：%1");

// Why a zip archive was not written. %1: the folder or file; %2: the system's reason.
inline const QString zip_no_folder = QStringLiteral("无法创建文件夹 %1");
inline const QString zip_not_readable = QStringLiteral("无法读取 %1：%2");
inline const QString zip_not_written = QStringLiteral("无法写入压缩包：%1");
inline const QString zip_no_free_name = QStringLiteral("文件夹里同名的文件太多");

// The engine's web data. %1: its folder.
inline const QString no_web_data_folder = QStringLiteral("无法创建网页数据目录：%1");

// Diagnostic lines of a page that stopped answering. %1: the window's label; %2: the seconds it
// was given; %3 (%2 of the second): its renderer's process id.
inline const QString page_unresponsive = QStringLiteral("页面 %1 超过 %2 秒没有响应，已结束其渲染进程 %3");
inline const QString renderer_not_ended = QStringLiteral("页面 %1 的渲染进程 %2 未能结束");

// A page's downloads: the notices (%1 the file's name, download_failed_text's %2 why) and the
// reasons, and a diagnostic line (%1 why the file has no mark of where it came from).
inline const QString download_saved_title = QStringLiteral("下载完成");
inline const QString download_saved_text = QStringLiteral("%1\n点击打开下载文件夹");
inline const QString download_failed_title = QStringLiteral("下载失败");
inline const QString download_failed_text = QStringLiteral("%1：%2");
inline const QString download_no_folder = QStringLiteral("无法创建下载文件夹 %1");
inline const QString download_not_moved = QStringLiteral("无法保存到下载文件夹");
inline const QString download_not_marked = QStringLiteral("下载文件未能标记来源: %1");

// Printing a page.
inline const QString print_title = QStringLiteral("打印");
inline const QString print_failed_title = QStringLiteral("打印失败");
inline const QString print_failed_text = QStringLiteral("页面未能打印，请检查打印机或保存位置后重试。");

// The right-click menu of a page.
inline const QString menu_undo = QStringLiteral("撤销(&U)");
inline const QString menu_redo = QStringLiteral("重做(&R)");
inline const QString menu_cut = QStringLiteral("剪切(&T)");
inline const QString menu_copy = QStringLiteral("复制(&C)");
inline const QString menu_paste = QStringLiteral("粘贴(&P)");
inline const QString menu_select_all = QStringLiteral("全选(&A)");
inline const QString menu_open_link = QStringLiteral("打开链接(&O)");
inline const QString menu_copy_link_address = QStringLiteral("复制链接地址(&L)");
inline const QString menu_copy_image = QStringLiteral("复制图片(&Y)");

// Find in page.
inline const QString find_placeholder = QStringLiteral("在页面中查找");
inline const QString find_no_match = QStringLiteral("无结果");
inline const QString find_previous = QStringLiteral("上一个");
inline const QString find_next = QStringLiteral("下一个");
inline const QString find_close = QStringLiteral("关闭");

// A notice shown in a box of its own where there is no notification area: the button that does
// what a click on the notice would.
inline const QString notice_open = QStringLiteral("打开");

}  // namespace tessivo::platform::msg
