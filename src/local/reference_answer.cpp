#include "local/reference_answer.h"

#include "local/messages.h"
#include "platform/files/json_limits.h"

namespace tessivo::local {

using nlohmann::ordered_json;

void read_reference_line(ReferenceOutput &output, const QString &line) {
  // The post is outside content. A line nested too deeply is not used at all: the post could not
  // be copied or written back to the page without exhausting the stack.
  const auto parsed = platform::parse_json<ordered_json>(line.toStdString());
  if (!parsed || !parsed->is_object()) return;
  const ordered_json &value = *parsed;
  if (!output.reference) {
    const auto event = value.find("event");
    const auto reference = value.find("reference");
    if (event != value.end() && event->is_string() && *event == "reference" && reference != value.end())
      output.reference = *reference;
  }
  if (const auto message = value.find("message"); message != value.end() && message->is_string())
    output.last_message = QString::fromStdString(message->get_ref<const std::string &>());
}

void answer_reference(const ReferenceOutput &output, std::optional<int> exit_code, const platform::Reply &reply) {
  if (exit_code == 0) {
    if (output.reference && output.reference->is_object()) return reply.resolve(*output.reference);
    return reply.reject(msg::read_no_content);
  }
  reply.reject(output.last_message.value_or(msg::read_unfinished));
}

}  // namespace tessivo::local
