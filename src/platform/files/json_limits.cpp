#include "platform/files/json_limits.h"

namespace tessivo::platform {

bool json_nesting_within(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      // An escape covers the next byte, so an escaped quote does not end the string.
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if (c == ']' || c == '}') {
      // A closing bracket too many makes the text invalid; the parser says so.
      if (depth > 0) --depth;
    }
  }
  return true;
}

}  // namespace tessivo::platform
