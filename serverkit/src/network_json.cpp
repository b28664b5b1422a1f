/*
 * Bounds the nesting of JSON text with a flat scan before the recursive structure is built; text
 * nested too deeply and text that does not parse both come back as a discarded value, which the
 * caller must check for.
 */
#include "serverkit/network_json.hpp"

namespace serverkit {

bool json_depth_within(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      // An escaped character cannot end the string: after \" the scan is still inside it.
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
      continue;
    }
    switch (c) {
      case '"':
        in_string = true;
        break;
      case '[':
      case '{':
        if (++depth > max_depth) return false;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return true;
}

Json parse_network_json(std::string_view text) {
  if (!json_depth_within(text)) return Json(Json::value_t::discarded);
  return Json::parse(text.begin(), text.end(), nullptr, false);
}

}  // namespace serverkit
