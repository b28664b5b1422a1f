/*
 * Converts a recorded map to its stored JSON and back, and works out which team won which round.
 * map_from_json turns a failure at any depth, including one thrown by round_from_json, into
 * nullopt, so the caller gets a whole record or none. Scores rest on two notions: groups, which
 * stay the same for the whole map, and sides, which belong to a round; team_of_group and team_side
 * link each of them to a team key, and score uses both.
 */
#include "stats/stats_model.hpp"

#include <nlohmann/json.hpp>
#include <stdexcept>

namespace tavrel {

// The stored form uses plain (unordered) JSON objects: members by name, defaults for what
// an older file lacks.
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(RoundPlayer, side, k, d, a, hsk, dmg, udmg, ek, ed,
                                                bursts, burst_hits, react_ms, react_n, clutch,
                                                clutch_won, last_alive, smk, fl, he, mol, blinded,
                                                blind_s, fa, waste, tr, trade_s, traded, drops,
                                                spent, survived, alive_s, dist)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(HeatNade, thrower, kind, t, path)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(StatsTeamInfo, key, name, tag, color, logo)
NLOHMANN_DEFINE_TYPE_NON_INTRUSIVE_WITH_DEFAULT(StatsPlayerInfo, nick, group, team, avatar,
                                                registered, before_k, before_a, before_d,
                                                before_rounds)

namespace {
using SJson = nlohmann::json;

SJson opt_pos(const std::optional<std::vector<int>>& p) { return p ? SJson(*p) : SJson(nullptr); }
std::optional<std::vector<int>> pos_of(const SJson& j) {
  if (!j.is_array()) return std::nullopt;
  return j.get<std::vector<int>>();
}
template <class T>
SJson opt(const std::optional<T>& v) {
  return v ? SJson(*v) : SJson(nullptr);
}

SJson round_to_json(const RoundRecord& r) {
  SJson kills = SJson::array();
  for (const auto& k : r.kills)
    kills.push_back({{"killer", k.killer},
                     {"victim", k.victim},
                     {"t", k.t},
                     {"kpos", opt_pos(k.killer_pos)},
                     {"vpos", opt_pos(k.victim_pos)},
                     {"weapon", k.weapon},
                     {"hs", k.hs}});
  return {{"n", r.n},        {"live", r.live},      {"winner", r.winner},   {"won", r.won},
          {"t0", opt(r.t0)}, {"end", opt(r.end_t)}, {"players", r.players}, {"pos", r.pos},
          {"kills", kills},  {"nades", r.nades}};
}

// n, players, pos, kills and nades must be present, as at throws without them; the rest fall back
// to defaults, which lets older files load.
RoundRecord round_from_json(const SJson& j) {
  RoundRecord r;
  r.n = j.at("n").get<int>();
  r.live = j.value("live", false);
  r.winner = j.value("winner", 0);
  r.won = j.value("won", "");
  // score and group_wins use won as a map key, so a third value would open a group of its own.
  if (!r.won.empty() && r.won != "a" && r.won != "b") throw std::invalid_argument("won");
  if (j.contains("t0") && j["t0"].is_number()) r.t0 = j["t0"].get<double>();
  if (j.contains("end") && j["end"].is_number()) r.end_t = j["end"].get<double>();
  r.players = j.at("players").get<std::map<std::string, RoundPlayer>>();
  r.pos = j.at("pos").get<std::map<std::string, std::vector<int>>>();
  for (const auto& k : j.at("kills")) {
    HeatKill h;
    h.killer = k.value("killer", "");
    h.victim = k.value("victim", "");
    h.t = k.value("t", 0);
    h.killer_pos = pos_of(k.value("kpos", SJson()));
    h.victim_pos = pos_of(k.value("vpos", SJson()));
    h.weapon = k.value("weapon", "");
    h.hs = k.value("hs", false);
    r.kills.push_back(std::move(h));
  }
  r.nades = j.at("nades").get<std::vector<HeatNade>>();
  return r;
}
}  // namespace

const StatsTeamInfo* MapRecord::team(const std::string& key) const {
  for (const auto& t : teams)
    if (t.key == key) return &t;
  return nullptr;
}

// The first player of the team with a known side decides. If only opponents are seen, say on CT
// (3), the result is 2 + 3 - 3 = 2. Players missing from the map's list or with side 0 tell
// nothing.
int MapRecord::team_side(const RoundRecord& r, const std::string& key) const {
  int other = 0;
  for (const auto& [sid, rp] : r.players) {
    auto it = players.find(sid);
    if (it == players.end() || !rp.side) continue;
    if (it->second.team == key) return rp.side;
    other = rp.side;
  }
  // A feed that shows one team only (a player's own game): the other team had the other side.
  return other ? kSideT + kSideCt - other : 0;
}

std::string other_group(const std::string& group) { return group == "a" ? "b" : "a"; }

// Players are walked in SteamID order and the first of the group with a team settles it, so the
// fallbacks run only when none has one. With too few teams the group's own name comes back, which
// need not be a team key.
std::string MapRecord::team_of_group(const std::string& group) const {
  std::string others;
  for (const auto& [sid, p] : players) {
    if (p.group == group && !p.team.empty()) return p.team;
    if (p.group == other_group(group) && !p.team.empty()) others = p.team;
  }
  if (!others.empty())
    for (const auto& t : teams)
      if (t.key != others) return t.key;
  std::size_t at = group == "a" ? 0 : 1;
  return at < teams.size() ? teams[at].key : group;
}

std::map<std::string, int> MapRecord::group_wins() const {
  std::map<std::string, int> out{{"a", 0}, {"b", 0}};
  for (const auto& r : rounds)
    if (!r.won.empty()) ++out[r.won];
  return out;
}

// A round with a winning group is credited through team_of_group, which holds across a side swap;
// one that names only the winning side goes through team_side. Each team starts at 0, so a team
// without a win is still in the result.
std::map<std::string, int> MapRecord::score() const {
  std::map<std::string, int> out;
  for (const auto& t : teams) out[t.key] = 0;
  std::map<std::string, std::string> team_of;
  for (const char* g : {"a", "b"}) team_of[g] = team_of_group(g);
  for (const auto& r : rounds) {
    if (!r.won.empty()) {
      // team_of_group may have returned the bare group name; the check keeps it from becoming an
      // extra entry.
      if (out.count(team_of[r.won])) ++out[team_of[r.won]];
      continue;
    }
    if (!r.winner) continue;
    for (const auto& t : teams)
      if (team_side(r, t.key) == r.winner) ++out[t.key];
  }
  return out;
}

// live, phase and the store error are left out, as they describe the running recording rather than
// the map. match_id and match change JSON type by way of text.
std::string map_to_text(const MapRecord& m) {
  SJson rounds = SJson::array();
  for (const auto& r : m.rounds) rounds.push_back(round_to_json(r));
  SJson j = {{"format", "mokrel-stats-map"},
             {"version", 1},
             {"id", m.id},
             {"map", m.map},
             {"gameMap", m.game_map},
             {"startedMs", m.started_ms},
             {"endedMs", m.ended_ms},
             {"storedMs", m.stored_ms},
             {"status", m.status},
             {"onCt", m.on_ct},
             {"winner", m.winner},
             {"dll", m.dll},
             {"events", m.events},
             {"matchId", SJson::parse(m.match_id.dump())},
             {"match", SJson::parse(m.match.dump())},
             {"teams", m.teams},
             {"players", m.players},
             {"rounds", rounds}};
  // Invalid UTF-8 is replaced, so one bad nick cannot make the dump throw.
  return j.dump(-1, ' ', false, SJson::error_handler_t::replace);
}

Json map_to_json(const MapRecord& m) { return Json::parse(map_to_text(m)); }

std::optional<MapRecord> map_from_json(const Json& oj) {
  try {
    SJson j = SJson::parse(oj.dump());
    if (!j.is_object() || j.value("format", "") != "mokrel-stats-map") return std::nullopt;
    MapRecord m;
    m.id = j.at("id").get<std::string>();
    m.map = j.at("map").get<std::string>();
    // Some defaults come from members read earlier, gameMap from map and storedMs from endedMs, so
    // the order of these lines matters.
    m.game_map = j.value("gameMap", m.map);
    m.started_ms = j.value("startedMs", std::int64_t{0});
    m.ended_ms = j.value("endedMs", std::int64_t{0});
    m.stored_ms = j.value("storedMs", m.ended_ms);
    m.status = j.value("status", "final");
    if (m.status != "final" && m.status != "unfinished" && m.status != "live") return std::nullopt;
    m.on_ct = j.value("onCt", "a");
    if (m.on_ct != "a" && m.on_ct != "b") return std::nullopt;
    m.winner = j.value("winner", "");
    if (!m.winner.empty() && m.winner != "a" && m.winner != "b") return std::nullopt;
    // A loaded map starts as not live even if its stored status is "live". The replies then show
    // no round in play, and a round left undecided does not count as played.
    m.live = false;
    m.dll = j.value("dll", false);
    m.events = j.value("events", true);
    m.match_id = Json::parse(j.value("matchId", SJson()).dump());
    m.match = Json::parse(j.value("match", SJson()).dump());
    m.teams = j.at("teams").get<std::vector<StatsTeamInfo>>();
    m.players = j.at("players").get<std::map<std::string, StatsPlayerInfo>>();
    for (const auto& r : j.at("rounds")) m.rounds.push_back(round_from_json(r));
    for (auto& r : m.rounds) r.live = false;
    return m;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// substr clamps its length, so a name shorter than three characters is simply compared and
// returned unchanged.
std::string map_key(std::string_view game_map) {
  if (game_map.substr(0, 3) == "de_") return std::string(game_map.substr(3));
  return std::string(game_map);
}

}  // namespace tavrel
