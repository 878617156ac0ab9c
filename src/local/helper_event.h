// One event line of the login helper: a JSON object with a text `event` and optional texts.
#pragma once

#include <QString>
#include <optional>

namespace tessivo::local {

struct LoginHelperEvent {
  QString event;
  std::optional<QString> message;
  std::optional<QString> local_profile_id;
  std::optional<QString> account_name;
  std::optional<QString> red_id;
};

// None when the line is not such an object (a member of another type included).
std::optional<LoginHelperEvent> parse_helper_event(const QString &line);

}  // namespace tessivo::local
