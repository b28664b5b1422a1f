#include "stats/stats_endpoints.hpp"

#include <cctype>
#include <charconv>

#include "serverkit/replies.hpp"
#include "stats/stats_figures.hpp"

namespace tavrel {

namespace {

constexpr std::string_view kMaps = "/stats/maps";

StatsReply json_reply(int status, const Json& body) {
  return {status, body.dump(-1, ' ', false, Json::error_handler_t::replace)};
}
StatsReply error(int status, std::string_view code) {
  return json_reply(status, Json{{"error", code}});
}

bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 100) return false;
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

StatsReply list_maps(const StatsRecorder& stats) {
  Json list = Json::array();
  for (const auto& m : stats.maps()) list.push_back(map_entry_json(m));
  return json_reply(200, list);
}

// `rest`: what follows "/stats/maps/", "<id>" or "<id>/heat".
StatsReply one_map(StatsRecorder& stats, std::string_view rest, std::string_view query) {
  if (rest.empty()) return list_maps(stats);
  auto slash = rest.find('/');
  std::string id = serverkit::percent_decode(rest.substr(0, slash));
  std::string_view sub = slash == std::string_view::npos ? "" : rest.substr(slash);
  const MapRecord* m = valid_id(id) ? stats.find(id) : nullptr;
  if (sub.empty()) {
    if (!m) return error(404, "no such map");
    std::string side = serverkit::query_value(query, "side");
    int s = side.empty() ? 0 : side == "T" ? kSideT : side == "CT" ? kSideCt : -1;
    if (s < 0) return error(400, "side must be T or CT");
    return json_reply(200, map_stats_json(*m, s));
  }
  if (sub == "/heat") {
    if (!m) return error(404, "no such map");
    std::string from_text = serverkit::query_value(query, "from");
    int from = 1;
    if (!from_text.empty()) {
      auto r = std::from_chars(from_text.data(), from_text.data() + from_text.size(), from);
      if (r.ec != std::errc() || r.ptr != from_text.data() + from_text.size() || from < 1)
        return error(400, "from must be a round number from 1");
    }
    return StatsReply{200, stats.heat(*m, from)};
  }
  return error(404, "not found");
}

}  // namespace

std::vector<StatsRoute> stats_routes(StatsRecorder& stats) {
  return {
      {std::string(kMaps), false, "GET",
       [&stats](std::string_view, std::string_view) { return list_maps(stats); }},
      {std::string(kMaps) + "/", true, "GET",
       [&stats](std::string_view path, std::string_view query) {
         return one_map(stats, path.substr(kMaps.size() + 1), query);
       }},
  };
}

}  // namespace tavrel
