// The statistics endpoints: GET /stats/maps, /stats/maps/<id>[?side=T|CT] and
// /stats/maps/<id>/heat[?from=N]. An unknown map is 404.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "stats/stats_recorder.hpp"

namespace tavrel {

struct StatsReply {
  int status = 404;
  std::string body;  // JSON text
};

// nullopt when the path is not under /stats.
std::optional<StatsReply> handle_stats(StatsRecorder& stats, std::string_view method,
                                       std::string_view path, std::string_view query);

}  // namespace tavrel
