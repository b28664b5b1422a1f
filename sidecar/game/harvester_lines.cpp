/*
 * Turns a byte stream into lines and each line into a typed message. LineSplitter keeps an
 * unfinished line between calls to feed, so input may be cut anywhere; parse_harvester_line then
 * picks the kind by which key is present. classify_opening works apart from both, telling HTTP
 * from a reader by the first bytes.
 */
#include "game/harvester_lines.hpp"

#include "base/json.hpp"
#include "serverkit/json_fields.hpp"
#include "serverkit/network_json.hpp"

namespace tavrel {

void LineSplitter::feed(std::string_view bytes,
                        const std::function<void(std::string_view)>& on_line) {
  while (!bytes.empty()) {
    auto nl = bytes.find('\n');
    std::string_view chunk = bytes.substr(0, nl);
    if (dropping_) {
      // Still inside an oversized line: everything up to its newline is discarded.
      if (nl == std::string_view::npos) return;
      dropping_ = false;
    } else if (pending_.size() + chunk.size() > max_line_) {
      // With a limit of 10, 6 bytes pending and 5 new ones drop the line. It is counted once,
      // however many further chunks it spans.
      pending_.clear();
      ++dropped_;
      if (nl == std::string_view::npos) {
        dropping_ = true;
        return;
      }
    } else if (nl == std::string_view::npos) {
      pending_.append(chunk);
      return;
    } else {
      std::string_view line;
      if (pending_.empty()) {
        line = chunk;
      } else {
        pending_.append(chunk);
        line = pending_;
      }
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      // The view points into `bytes` or pending_, so it is valid only during the call.
      on_line(line);
      pending_.clear();
    }
    bytes.remove_prefix(nl + 1);
  }
}

Opening classify_opening(std::string_view first_bytes) {
  constexpr std::size_t kLongestMethod = 16;
  // "GET /" is http at index 3, "{" is a reader at once, and "GET" alone needs more. Index 16 is
  // included so that a sixteen-letter method can still show its space.
  for (std::size_t i = 0; i < first_bytes.size() && i <= kLongestMethod; ++i) {
    char c = first_bytes[i];
    if (c == ' ' && i > 0) return Opening::http;
    bool token = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' || c == '_';
    if (!token) return Opening::reader;
  }
  return first_bytes.size() > kLongestMethod ? Opening::reader : Opening::need_more;
}

HarvesterMessage parse_harvester_line(std::string_view line) {
  HarvesterMessage m;
  auto j = serverkit::parse_network_json(line);
  if (j.is_discarded() || !j.is_object()) return m;
  // The order decides when several keys are present: hello, then tk, then roster.
  if (j.contains("hello")) {
    m.kind = HarvesterKind::hello;
    m.hello.version = serverkit::integer_field(j, "version");
    m.hello.game_build = serverkit::integer_field(j, "gameBuild");
    m.hello.offsets_build = serverkit::integer_field(j, "offsetsBuild");
    auto it = j.find("missing");
    if (it != j.end() && it->is_string()) m.hello.missing = it->get<std::string>();
  } else if (j.contains("tk")) {
    m.kind = HarvesterKind::tick;
    // Read before j is moved into the body.
    if (j["tk"].is_number_integer()) m.tick = j["tk"].get<std::int64_t>();
    m.body = std::move(j);
  } else if (j.contains("roster")) {
    m.kind = HarvesterKind::roster;
    m.body = std::move(j);
  } else {
    m.kind = HarvesterKind::other;
  }
  return m;
}

}  // namespace tavrel
