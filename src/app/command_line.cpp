#include "app/command_line.h"

#include <QDir>

#include "app/diagnostic_log.h"
#include "core/app_config.h"
#include "platform/directories.h"

namespace tessivo::app {

namespace {

const QString unknown_folder = QStringLiteral("（无法确定）");

// %1 name and version, %2 description, %3 data folder, %4 log file.
const QString help_text = QStringLiteral(
    "%1\n%2\n"
    "\n"
    "用法: tessivo [选项]\n"
    "\n"
    "选项:\n"
    "  -h, --help     显示本说明后退出\n"
    "  --version      显示名称和版本后退出\n"
    "  其他参数原样交给网页引擎（Chromium），例如 --remote-debugging-port=9222。\n"
    "\n"
    "客户端读取的环境变量:\n"
    "  XHS_DESKTOP_SMOKE_SCENARIO     安装包验收场景: bootstrap、offline、retry 或 load-timeout\n"
    "                                 （须完全一致）；其他值或未设置时正常运行\n"
    "  XHS_DESKTOP_SMOKE_RESULT_FILE  验收通过后写入结果的文件\n"
    "  QTWEBENGINE_CHROMIUM_FLAGS     追加给网页引擎的参数\n"
    "  QTWEBENGINE_DISABLE_SANDBOX    设为 1 时关闭网页引擎的沙箱（以 root 运行时必须设置）\n"
    "  QTWEBENGINE_REMOTE_DEBUGGING   在该端口（或 地址:端口）开放网页引擎的远程调试\n"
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

QString native_or_unknown(const std::optional<QString> &path) {
  return path ? QDir::toNativeSeparators(*path) : unknown_folder;
}

}  // namespace

std::optional<QString> early_answer(const QStringList &arguments) {
  const QString name_and_version = core::config::product_name + u' ' + core::config::version;
  for (qsizetype i = 1; i < arguments.size(); ++i) {
    const QString &argument = arguments[i];
    if (argument == QLatin1String("--version")) return name_and_version + u'\n';
    if (argument == QLatin1String("--help") || argument == QLatin1String("-h"))
      return help_text.arg(name_and_version, core::config::description,
                           native_or_unknown(platform::client_data_dir(core::config::identifier)),
                           native_or_unknown(diagnostic_log_path()));
  }
  return std::nullopt;
}

}  // namespace tessivo::app
