// What every feature engine of the sidecar gets and gives: the game as the server sees it,
// one request, one reply, the routes that take them, and the small reply helpers.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/harvester_lines.hpp"
#include "base/error_codes.hpp"
#include "base/error_json.hpp"
#include "base/json.hpp"
#include "serverkit/network_json.hpp"
#include "serverkit/route_table.hpp"

namespace tavrel {

using Json = mokrel::Json;
namespace codes = mokrel::codes;
using mokrel::err;

// What the server knows of the game at the moment of a request.
struct GameView {
  bool mirv_connected = false;
  std::int64_t mirv_connected_at_ms = 0;
  std::int64_t last_ao2_events_ms = 0;  // 0: none since the script connected
  bool harvester_connected = false;
  std::optional<HarvesterHello> hello;
  std::string map_name;  // the game's map name ("de_dust2"), empty when none
  std::int64_t round = 0;
  std::string round_phase;                   // "freezetime", "live", "over", empty when none
  std::string spectated_steam_id;            // the player the latest post reports, empty when none
  std::map<std::string, std::string> teams;  // Steam ID -> "CT" / "T", from the latest post
  std::int64_t now_ms = 0;
  std::uint16_t harvester_port = 0;  // where we listen for the memory reader
  std::string_view reader_secret;    // what the reader must say first; the server's own
};

struct FeatureRequest {
  std::string_view method;  // "GET", "PUT", "POST", "DELETE"
  std::string_view path;    // without the query
  std::string_view query;   // without the '?'
  std::string_view body;
  // An upload's body that went to a file as it arrived (`body` is then empty): open, read from
  // its start, the caller's to close. -1: the body is `body`.
  int body_fd = -1;
};

struct FeatureReply {
  int status = 404;
  Json body;
  std::vector<std::string> mirv_messages;  // to send on the script's socket, in order
};

// A feature route's handler, and the route that the server's table takes.
using FeatureHandler = std::function<FeatureReply(const FeatureRequest&, const GameView&)>;
using FeatureRoute = serverkit::Route<FeatureHandler>;

inline FeatureReply reply(int status, Json body) {
  FeatureReply r;
  r.status = status;
  r.body = std::move(body);
  return r;
}

inline FeatureReply error_reply(int status, const std::string& text) {
  return reply(status, Json{{"error", text}});
}

// A refusal with its code and values beside the text, for the page to say.
inline FeatureReply error_reply(int status, const mokrel::Error& e) {
  return reply(status, mokrel::error_json(e));
}

// A write our files did not take: 507 when the disk has no room left, else 500, with the
// failure's code (disk.full, disk.not_writable) and the file beside the text.
inline FeatureReply write_failed(const mokrel::Error& e) {
  return error_reply(e.code == codes::kDiskFull ? 507 : 500, e);
}

// The body as JSON; a discarded value when it is not JSON.
// Request bodies come from the network: see serverkit's network JSON.
inline Json parse_body(std::string_view body) { return serverkit::parse_network_json(body); }

}  // namespace tavrel
