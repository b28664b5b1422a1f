// Lines of input, each a channel letter and a JSON text: "g" a game-state post's members
// (map name, phase, round), "m" a mirv message {eventName, values}, "r" a memory-reader
// message. Afterwards every reply must be made and a map read back from its stored form must
// give the same figures.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "stats/stats_figures.hpp"
#include "stats/stats_recorder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using tavrel::Json;
  std::int64_t now = 1765850000000;
  tavrel::StatsRecorder rec({}, [&] { return now += 50; });
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty()) {
    auto nl = input.find('\n');
    std::string_view line = input.substr(0, nl);
    input.remove_prefix(nl == std::string_view::npos ? input.size() : nl + 1);
    if (line.size() < 2) continue;
    Json j = Json::parse(line.substr(1), nullptr, false);
    if (j.is_discarded()) continue;
    if (line[0] == 'g' && j.is_object()) {
      tavrel::GsiGame g;
      if (j.contains("map") && j["map"].is_string()) g.map_name = j["map"].get<std::string>();
      if (j.contains("phase") && j["phase"].is_string())
        g.map_phase = j["phase"].get<std::string>();
      if (j.contains("round") && j["round"].is_number_integer())
        g.round = j["round"].get<std::int64_t>();
      rec.on_gsi(g);
    } else if (line[0] == 'm' && j.is_object() && j.contains("eventName") &&
               j["eventName"].is_string()) {
      rec.on_mirv(j["eventName"].get<std::string>(), j.value("values", Json()));
    } else if (line[0] == 'r') {
      rec.on_reader(j);
    }
  }
  for (const auto& m : rec.maps()) {
    (void)tavrel::map_entry_json(m).dump();
    for (int side : {0, 2, 3}) (void)tavrel::map_stats_json(m, side).dump();
    (void)rec.heat(m, 1);
    auto back = tavrel::map_from_json(tavrel::map_to_json(m));
    if (!back) __builtin_trap();
    back->live = m.live;
    back->status = m.status;
    back->phase = m.phase;  // the live phase is kept in memory only, as `live` is
    for (std::size_t i = 0; i < m.rounds.size() && i < back->rounds.size(); ++i)
      back->rounds[i].live = m.rounds[i].live;
    if (tavrel::map_stats_json(*back, 0) != tavrel::map_stats_json(m, 0)) __builtin_trap();
  }
  return 0;
}
