// The statistics routes: GET /stats/maps, /stats/maps/<id>[?side=T|CT] and
// /stats/maps/<id>/heat[?from=N]. An unknown map is 404.
#pragma once

#include <functional>
#include <vector>

#include "serverkit/replies.hpp"
#include "serverkit/route_table.hpp"
#include "stats/stats_recorder.hpp"

namespace tavrel {

// A route's handler: the request in, its JSON reply out (CORS is the server's to add).
using StatsHandler = std::function<serverkit::Response(const serverkit::Request& req)>;
using StatsRoute = serverkit::Route<StatsHandler>;

// The statistics' routes, for the server's table; they read `stats`, which outlives them.
std::vector<StatsRoute> stats_routes(StatsRecorder& stats);

}  // namespace tavrel
