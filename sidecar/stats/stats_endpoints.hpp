// The statistics routes: GET /stats/maps, /stats/maps/<id>[?side=T|CT] and
// /stats/maps/<id>/heat[?from=N]. An unknown map is 404.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "serverkit/route_table.hpp"
#include "stats/stats_recorder.hpp"

namespace tavrel {

struct StatsReply {
  int status = 404;
  std::string body;  // JSON text
};

// A route's handler: the request's path and query (without the '?').
using StatsHandler = std::function<StatsReply(std::string_view path, std::string_view query)>;
using StatsRoute = serverkit::Route<StatsHandler>;

// The statistics' routes, for the server's table; they read `stats`, which outlives them.
std::vector<StatsRoute> stats_routes(StatsRecorder& stats);

}  // namespace tavrel
