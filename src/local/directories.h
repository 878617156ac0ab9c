// Where local account profiles live, and where the login helper and its browser files are
// installed. Both are looked up afresh at every use.
#pragma once

#include <QString>
#include <expected>
#include <optional>

namespace tessivo::local {

struct LoginHelperLocation {
  QString helper_path;
  std::optional<QString> browsers_dir;
};

// The account-state directory, created with its parents when missing.
std::expected<QString, QString> account_state_dir();

std::expected<LoginHelperLocation, QString> locate_login_helper();

// The helper's file name on this platform.
QString login_helper_file_name();

}  // namespace tessivo::local
