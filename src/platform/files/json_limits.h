// Reading JSON that comes from outside the client (a helper's output, a server's answer) with a
// bound on its nesting, so that no document read can exhaust a stack later on.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace tessivo::platform {

// The deepest nesting of arrays and objects accepted (the outermost value is level 1). The JSON
// writer and every copy of a value recurse once per level, so an answer nested 50 000 levels deep
// ends the process when it is written back to a page. 128 levels stay far inside the smallest
// stack these run on (1 MiB on Windows, sanitizer builds included), while the documents the client
// reads nest a handful of levels (a post with its notes, images and tags).
inline constexpr int max_json_depth = 128;

// True when no array or object in `text` lies deeper than `max_depth`; brackets inside strings do
// not count. One pass over the bytes, nothing built. Says nothing about whether `text` is JSON.
bool json_nesting_within(std::string_view text, int max_depth = max_json_depth);

// `text` as one JSON value (white space around it allowed), or none when it is not JSON or nests
// deeper than `max_json_depth`: the depth is checked before anything is built.
template <typename Json = nlohmann::json>
std::optional<Json> parse_json(std::string_view text) {
  if (!json_nesting_within(text)) return std::nullopt;
  Json value = Json::parse(text.begin(), text.end(), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace tessivo::platform
