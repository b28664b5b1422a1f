/*
 * Answers the statistics requests from what the recorder holds. One route lists the maps; the
 * other takes the rest of the path apart into a map id and an optional "/heat", looks the map up
 * and replies with its figures or its heat data. The id is settled before the query is read, so an
 * unknown map gives 404 even when its side or from is wrong.
 */
#include "stats/stats_endpoints.hpp"

#include <cctype>
#include <charconv>

#include "stats/stats_figures.hpp"

namespace tavrel {

namespace {

namespace http = serverkit::http;
using serverkit::error_response;
using serverkit::json_response;
using serverkit::Request;
using serverkit::Response;

constexpr std::string_view kMaps = "/stats/maps";

// Run on the decoded id, so an escaped slash or dot is refused too. The cast matters: isalnum is
// undefined for a negative char.
bool valid_id(std::string_view id) {
  if (id.empty() || id.size() > 100) return false;
  for (char c : id)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return false;
  return true;
}

Response list_maps(const Request& req, const StatsRecorder& stats) {
  Json list = Json::array();
  for (const auto& m : stats.maps()) list.push_back(map_entry_json(m));
  return json_response(req, http::status::ok, list);
}

// A path under "/stats/maps/": "<id>" or "<id>/heat".
Response one_map(const Request& req, StatsRecorder& stats) {
  std::string_view target = req.target();
  // The + 1 skips the slash after kMaps as well, so this relies on the path starting with the
  // registered prefix; a bare "/stats/maps/" leaves an empty rest.
  std::string_view rest = serverkit::path_of(target).substr(kMaps.size() + 1);
  std::string_view query = serverkit::query_of(target);
  if (rest.empty()) return list_maps(req, stats);
  auto slash = rest.find('/');
  std::string id = serverkit::percent_decode(rest.substr(0, slash));
  std::string_view sub = slash == std::string_view::npos ? "" : rest.substr(slash);
  const MapRecord* m = valid_id(id) ? stats.find(id) : nullptr;
  if (sub.empty()) {
    if (!m) return error_response(req, http::status::not_found, "no such map");
    std::string side = serverkit::query_value(query, "side");
    int s = side.empty() ? 0 : side == "T" ? kSideT : side == "CT" ? kSideCt : -1;
    if (s < 0) return error_response(req, http::status::bad_request, "side must be T or CT");
    return json_response(req, http::status::ok, map_stats_json(*m, s));
  }
  if (sub == "/heat") {
    if (!m) return error_response(req, http::status::not_found, "no such map");
    std::string from_text = serverkit::query_value(query, "from");
    int from = 1;
    if (!from_text.empty()) {
      auto r = std::from_chars(from_text.data(), from_text.data() + from_text.size(), from);
      // from_chars stops at the first character it cannot use, so "12x" is caught by comparing the
      // end pointer, and a number too large for int by ec.
      if (r.ec != std::errc() || r.ptr != from_text.data() + from_text.size() || from < 1)
        return error_response(req, http::status::bad_request, "from must be a round number from 1");
    }
    // Written by the recorder itself, already JSON.
    return serverkit::make_response(req, http::status::ok, stats.heat(*m, from),
                                    "application/json");
  }
  return error_response(req, http::status::not_found, "not found");
}

}  // namespace

std::vector<StatsRoute> stats_routes(StatsRecorder& stats) {
  return {
      {std::string(kMaps), false, "GET",
       [&stats](const Request& req) { return list_maps(req, stats); }},
      {std::string(kMaps) + "/", true, "GET",
       [&stats](const Request& req) { return one_map(req, stats); }},
  };
}

}  // namespace tavrel
