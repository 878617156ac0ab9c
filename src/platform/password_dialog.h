// The small modal dialog in which the user gives the user name and password that a server or a
// proxy asks for.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "platform/passwords.h"

namespace tessivo::platform {

namespace password_text {
inline const QString server = QStringLiteral("服务器 %1 要求输入用户名和密码。");
inline const QString proxy = QStringLiteral("代理服务器 %1 要求输入用户名和密码。");
inline const QString realm = QStringLiteral("提示：%1");
inline const QString refused = QStringLiteral("用户名或密码不正确，请重新输入。");
inline const QString user = QStringLiteral("用户名：");
inline const QString password = QStringLiteral("密码：");
inline const QString ok = QStringLiteral("确定");
inline const QString cancel = QStringLiteral("取消");
}  // namespace password_text

// Opens the dialog, titled `title`, and returns at once; `answer` is called once, on the main
// thread, with what the user typed on OK, or none on Cancel or when the window is closed.
void ask_password(const QString &title, const PasswordQuestion &question,
                  std::function<void(std::optional<Login>)> answer);

}  // namespace tessivo::platform
