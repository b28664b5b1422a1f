// What the statistics keep of a recorded map: per round and per player the raw counts the
// figures are made of, and per round the heat data (positions, kills, grenades). A map is
// stored as this record as its rounds end; a finished one never changes again.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/json.hpp"

namespace tavrel {

using Json = mokrel::Json;

// The game's side numbers.
constexpr int kSideT = 2;
constexpr int kSideCt = 3;

// One player's counts in one round. Fields marked (reader) come from the memory reader and
// stay 0 without it; the map's `dll` tells whether they mean anything.
struct RoundPlayer {
  int side = 0;  // 2 or 3
  int k = 0, d = 0, a = 0;
  int hsk = 0;                     // headshot kills
  int dmg = 0;                     // health damage dealt to enemies
  int udmg = 0;                    // of which by HE grenades and fire
  int ek = 0, ed = 0;              // the round's first kill / first death
  int bursts = 0, burst_hits = 0;  // first shots of a burst, and those that hit
  int react_ms = 0, react_n = 0;   // (reader) summed reaction times
  int clutch = 0, clutch_won = 0;  // last alive against one or more
  int last_alive = 0;              // the team's last living player
  int smk = 0, fl = 0, he = 0, mol = 0;
  int blinded = 0;     // (reader) enemies blinded by his flashes
  double blind_s = 0;  // (reader) their seconds of blindness
  int fa = 0;          // kills on enemies he had blinded
  int waste = 0;       // (reader) utility $ he carried when he died
  int tr = 0;          // trade kills
  double trade_s = 0;  // summed seconds from the team mate's death to the trade
  int traded = 0;      // his death was traded
  int drops = 0;       // (reader) weapons he gave to team mates
  int spent = 0;       // (reader) money spent
  int survived = 0;    // alive at the round's end (while it is in play: alive now)
  double alive_s = 0;  // seconds alive since the freeze time ended
  double dist = 0;     // world units walked
};

struct HeatKill {
  std::string killer;  // empty: no killer (the world, a fall)
  std::string victim;
  int t = 0;  // tenths of a second since the freeze time ended
  std::optional<std::vector<int>> killer_pos, victim_pos;  // x, y, z
  std::string weapon;
  bool hs = false;
};

struct HeatNade {
  std::string thrower;
  std::string kind;  // smoke, flash, he, molly
  int t = 0;
  std::vector<int> path;  // x, y, z per point, thrown to landed
};

// The two teams of a map are told apart as groups: "a" those who were on CT when the map's
// recording began, "b" the others.
std::string other_group(const std::string& group);

// A round whose details are unknown (played before the recording began, or while nobody
// recorded) has no players and no heat; only the team that won it is kept.
struct RoundRecord {
  int n = 0;  // from 1
  bool live = true;
  int winner = 0;                               // the side that won: 2, 3; 0 undecided or unknown
  std::string won;                              // the group that won; empty while undecided
  std::optional<double> t0;                     // game time the freeze time ended
  std::optional<double> end_t;                  // game time of the round's end
  std::map<std::string, RoundPlayer> players;   // by SteamID
  std::map<std::string, std::vector<int>> pos;  // by SteamID: time, x, y, z per sample
  std::vector<HeatKill> kills;
  std::vector<HeatNade> nades;
  bool started() const { return t0.has_value(); }
  // Maps stored before groups were kept name only the winning side.
  bool decided() const { return winner != 0 || !won.empty(); }
};

struct StatsTeamInfo {
  std::string key, name, tag, color, logo;  // logo empty: none
};

struct StatsPlayerInfo {
  std::string nick;
  std::string group;   // "a": with those who first played CT on the map, "b": the others
  std::string team;    // a team key
  std::string avatar;  // empty: none
  bool registered = false;
  // What he had done on the map before the recorder first saw him (his first post's match
  // totals): kills, assists, deaths, and the rounds played before, whose other figures are
  // unknown.
  int before_k = 0, before_a = 0, before_d = 0, before_rounds = 0;
};

struct MapRecord {
  std::string id;
  std::string map;       // "mirage"
  std::string game_map;  // "de_mirage"
  std::int64_t started_ms = 0, ended_ms = 0;
  std::int64_t stored_ms = 0;   // when the record was last written
  std::string status = "live";  // live, final, unfinished
  std::string on_ct = "a";      // the group on the CT side at the latest post
  // The group the game named the winner of a map it ended before the score made one (a
  // surrender); empty: the score tells.
  std::string winner;
  std::string phase;  // while live: the game's map.phase (live, intermission, ...); not stored
  // Why the latest write of the map failed (code of base/error_codes.hpp, and the system's
  // text); empty codes and text: it is stored. Not stored itself.
  std::string store_error_code, store_error;
  bool live = true;
  bool dll = false;  // the memory reader sent ticks while the map was recorded
  // The mirv script's events made the record; without them (the posts alone) only kills,
  // assists, deaths, headshots and survival were counted.
  bool events = true;
  Json match_id = nullptr;  // text or null
  Json match = nullptr;     // {teamA, teamB, format} or null
  std::vector<StatsTeamInfo> teams;
  std::map<std::string, StatsPlayerInfo> players;
  std::vector<RoundRecord> rounds;

  const StatsTeamInfo* team(const std::string& key) const;
  // The team key of a group: its players' team, else the one the other group's players do not
  // have, else the first team for "a" and the second for "b".
  std::string team_of_group(const std::string& group) const;
  // Rounds won by each group, over the decided rounds.
  std::map<std::string, int> group_wins() const;
  // Rounds won by each team key, over the decided rounds.
  std::map<std::string, int> score() const;
  // The side a team had in a round: from its players, else the side the other team's players
  // did not have; 0 when nobody's side is known.
  int team_side(const RoundRecord& r, const std::string& key) const;
};

// The stored form of a record, and back. from_json refuses what is not a record.
Json map_to_json(const MapRecord& m);
std::string map_to_text(const MapRecord& m);  // map_to_json's text, made without the tree
std::optional<MapRecord> map_from_json(const Json& j);

// "de_mirage" -> "mirage"; other names unchanged.
std::string map_key(std::string_view game_map);

}  // namespace tavrel
