#include "local/helper_event.h"

#include "platform/files/json_limits.h"

namespace tessivo::local {

std::optional<LoginHelperEvent> parse_helper_event(const QString &line) {
  const std::string text = line.toStdString();
  // Helper output carries outside content: a line nested too deeply is not an event.
  const auto parsed_line = platform::parse_json(text);
  if (!parsed_line || !parsed_line->is_object()) return std::nullopt;
  const nlohmann::json &object = *parsed_line;
  const auto event = object.find("event");
  if (event == object.end() || !event->is_string()) return std::nullopt;

  LoginHelperEvent parsed{QString::fromStdString(event->get_ref<const std::string &>()), {}, {}, {}, {}};
  bool well_formed = true;
  const auto optional_text = [&](const char *key, std::optional<QString> &into) {
    const auto member = object.find(key);
    if (member == object.end() || member->is_null()) return;
    if (!member->is_string()) {
      well_formed = false;
      return;
    }
    into = QString::fromStdString(member->get_ref<const std::string &>());
  };
  optional_text("message", parsed.message);
  optional_text("local_profile_id", parsed.local_profile_id);
  optional_text("account_name", parsed.account_name);
  optional_text("red_id", parsed.red_id);
  if (!well_formed) return std::nullopt;
  return parsed;
}

}  // namespace tessivo::local
