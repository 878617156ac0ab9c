// The small modal dialog in which the user gives the user name and password that a server or a
// proxy asks for.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "platform/network/passwords.h"

namespace tessivo::platform {

// Opens the dialog, titled `title`, and returns at once; `answer` is called once, on the main
// thread, with what the user typed on OK, or none on Cancel or when the window is closed.
void ask_password(const QString &title, const PasswordQuestion &question,
                  std::function<void(std::optional<Login>)> answer);

}  // namespace tessivo::platform
