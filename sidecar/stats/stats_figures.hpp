// The statistics replies made from a recorded map: the list entry, the per-player figures
// (all rounds, or only the rounds each player played on one side) with the highlights, and
// the heat data of the rounds from a given one on. Pure functions of the record; the
// definitions of the figures are in the sidecar's README.
#pragma once

#include <string>

#include "stats/stats_model.hpp"

namespace tavrel {

// One element of /stats/maps.
Json map_entry_json(const MapRecord& m);

// /stats/maps/<id>; `side` 0 for all rounds, else 2 (T) or 3 (CT).
Json map_stats_json(const MapRecord& m, int side);

// One element of the heat reply's `rounds`, as JSON text.
std::string heat_round_json(const RoundRecord& r);

// "{"rounds":[" + the given elements + "]}".
std::string heat_reply(const std::vector<const std::string*>& rounds);

}  // namespace tavrel
