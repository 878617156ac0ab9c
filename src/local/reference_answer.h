// What a post-reading helper's output comes to: its lines taken one at a time as they arrive (so
// the output is never held whole), and the command's answer once the helper has exited.
#pragma once

#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/command_call.h"

namespace tessivo::local {

struct ReferenceOutput {
  // The `reference` member of the first object line whose `event` is "reference".
  std::optional<nlohmann::ordered_json> reference;
  // The text `message` of the last object line that has one.
  std::optional<QString> last_message;
};

void read_reference_line(ReferenceOutput &output, const QString &line);

// Exit 0: the post when it is an object; any other end: the helper's last message.
void answer_reference(const ReferenceOutput &output, std::optional<int> exit_code, const platform::Reply &reply);

}  // namespace tessivo::local
