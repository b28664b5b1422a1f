// Game-state posts of the synthetic match, in the shape the game writes them.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "channels.hpp"

namespace gamefeed {

namespace {

// Base to which gsi_body adds the whole seconds of the frame. No clock is read, so the same frame
// gives the same post on every run.
constexpr std::int64_t kFirstTimestamp = 1759002280;

// Two decimals, parted by a comma and a space, in one string: the T spawn reads "1296.00, -96.00,
// -167.00".
std::string triple(const Vec& v) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%.2f, %.2f, %.2f", v.x, v.y, v.z);
  return buf;
}

std::string tenths(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f", v);
  return buf;
}

// Prices for equip_value alone. They repeat those of kItems in match.cpp, so a price changed there
// has to change here as well. An unlisted item such as a knife or the C4 counts as 0.
int item_price(const std::string& name) {
  if (name == "weapon_m4a1_silencer") return 2900;
  if (name == "weapon_ak47") return 2700;
  if (name == "weapon_awp") return 4750;
  if (name == "weapon_famas") return 2050;
  if (name == "weapon_galilar") return 1800;
  if (name == "weapon_p250") return 300;
  if (name == "weapon_hkp2000" || name == "weapon_glock") return 200;
  if (name == "weapon_smokegrenade" || name == "weapon_hegrenade") return 300;
  if (name == "weapon_flashbang") return 200;
  if (name == "weapon_molotov") return 400;
  return 0;
}

OJson player_state(const Player& p) {
  // Armour counts in full however worn it is. Vest with helmet, a defuse kit, a silenced M4A1, an
  // HKP2000 and one smoke come to 1000 + 400 + 2900 + 200 + 300 = 4800. The dead report 0.
  int equip = p.armor > 0 ? (p.helmet ? 1000 : 650) : 0;
  if (p.defuser) equip += 400;
  for (const auto& w : p.weapons) equip += item_price(w.name);
  OJson s{{"health", p.health},
          {"armor", p.armor},
          {"helmet", p.helmet},
          {"flashed", p.flashed},
          {"smoked", p.smoked},
          {"burning", p.burning},
          {"money", p.money},
          {"round_kills", p.round_kills},
          {"round_killhs", p.round_killhs},
          {"round_totaldmg", p.round_damage},
          {"equip_value", p.alive() ? equip : 0}};
  if (p.defuser) s["defusekit"] = true;
  return s;
}

OJson weapons(const Player& p) {
  OJson out = OJson::object();
  // A dead player gets an empty object, although the weapons stay in the record until end_round
  // replaces them.
  if (!p.alive()) return out;
  for (std::size_t i = 0; i < p.weapons.size(); ++i) {
    const Weapon& w = p.weapons[i];
    OJson j{{"name", w.name}, {"paintkit", "default"}, {"type", w.type}};
    // Knives, grenades and the C4 have a clip_max of -1 and get no ammunition members.
    if (w.clip_max > 0) {
      j["ammo_clip"] = w.clip;
      j["ammo_clip_max"] = w.clip_max;
      j["ammo_reserve"] = w.reserve;
    }
    j["state"] = i == p.active ? "active" : "holstered";
    out["weapon_" + std::to_string(i)] = std::move(j);
  }
  return out;
}

OJson match_stats(const Player& p) {
  return OJson{{"kills", p.kills},
               {"assists", p.assists},
               {"deaths", p.deaths},
               {"mvps", p.mvps},
               {"score", p.score}};
}

OJson team(int score, int losses) {
  return OJson{{"score", score},
               {"consecutive_round_losses", losses},
               {"timeouts_remaining", 1},
               {"matches_won_this_series", 0}};
}

// Rounds lost in a row by each side, from the round history.
int losses_in_a_row(const std::vector<std::string>& wins, const char* side_prefix) {
  int n = 0;
  // Reads the history from the newest round back to the side's last win. After ct_win_defuse,
  // t_win_elimination, t_win_bomb the prefix ct_ gives 2 and t_ gives 0. Matching at position 0
  // matters, because ct_win_defuse also contains t_ one character in.
  for (auto it = wins.rbegin(); it != wins.rend(); ++it) {
    if (it->rfind(side_prefix, 0) == 0) break;
    ++n;
  }
  return n;
}

OJson map_node(const GameState& s) {
  OJson m{{"mode", "competitive"},
          {"name", s.map},
          {"phase", s.map_phase},
          {"round", s.round},
          {"team_ct", team(s.score_ct, losses_in_a_row(s.round_wins, "ct_"))},
          {"team_t", team(s.score_t, losses_in_a_row(s.round_wins, "t_"))},
          {"num_matches_to_win_series", 0}};
  if (!s.round_wins.empty()) {
    OJson wins = OJson::object();
    for (std::size_t i = 0; i < s.round_wins.size(); ++i)
      wins[std::to_string(i + 1)] = s.round_wins[i];
    m["round_wins"] = std::move(wins);
  }
  return m;
}

OJson round_node(const GameState& s) {
  OJson r{{"phase", s.round_phase}};
  // An empty string means that the member does not exist; deltas uses the same rule to choose
  // between added and previously.
  if (!s.win_team.empty()) r["win_team"] = s.win_team;
  if (!s.round_bomb.empty()) r["bomb"] = s.round_bomb;
  return r;
}

// A molotov is a firebomb while in flight. When it lands, detonate renames its kind to inferno,
// which grenades() handles itself.
const char* grenade_type(const std::string& kind) {
  if (kind == "smokegrenade") return "smoke";
  if (kind == "hegrenade") return "frag";
  if (kind == "molotov") return "firebomb";
  if (kind == "flashbang") return "flashbang";
  return "inferno";
}

OJson grenades(const GameState& s) {
  OJson out = OJson::object();
  for (const auto& g : s.grenades) {
    const Player* owner = s.player(g.owner);
    OJson j{{"owner", owner ? std::to_string(owner->steam_id) : "0"}};
    // Fire is described by its flames and has no position or velocity. A flame key is the entity
    // number times 100 plus the index, so the third flame of entity 400 is flame_40002 and the
    // keys of two fires stay apart.
    if (g.kind == "inferno") {
      j["lifetime"] = tenths(g.lifetime);
      j["type"] = "inferno";
      OJson flames = OJson::object();
      for (std::size_t i = 0; i < g.flames.size(); ++i)
        flames["flame_" + std::to_string(g.entity * 100 + int(i))] = triple(g.flames[i]);
      j["flames"] = std::move(flames);
    } else {
      j["position"] = triple(g.pos);
      j["velocity"] = triple(g.vel);
      j["lifetime"] = tenths(g.lifetime);
      j["type"] = grenade_type(g.kind);
      if (g.kind == "smokegrenade") j["effecttime"] = tenths(g.effecttime);
    }
    out[std::to_string(g.entity)] = std::move(j);
  }
  return out;
}

OJson bomb_node(const GameState& s) {
  const Bomb& b = s.bomb;
  OJson j{{"state", b.state}, {"position", triple(b.pos)}};
  // The carrier field holds the defuser while the state is defusing, so player then names the one
  // at the bomb. A finished plant clears it.
  if (b.carrier > 0 && b.state != "planted") {
    if (const Player* p = s.player(b.carrier)) j["player"] = std::to_string(p->steam_id);
  }
  // During a defuse this is still the bomb's own timer; the time the defuse needs shows in
  // phase_ends_in. While planting it stands at 3.0.
  if (b.state == "planting" || b.state == "planted" || b.state == "defusing")
    j["countdown"] = tenths(b.countdown);
  return j;
}

OJson spectated_player(const GameState& s) {
  const Player* p = s.player(s.spectated);
  if (!p)
    return OJson{{"steamid", std::to_string(kObserverSteamId)},
                 {"name", kObserverName},
                 {"activity", "playing"}};
  return OJson{{"steamid", std::to_string(p->steam_id)},
               {"name", p->name},
               {"observer_slot", p->observer_slot},
               {"team", side_code(p->team)},
               {"activity", "playing"},
               {"state", player_state(*p)},
               {"weapons", weapons(*p)},
               {"match_stats", match_stats(*p)},
               {"spectarget", std::to_string(p->steam_id)},
               {"position", triple(p->pos)},
               {"forward", triple(p->forward)}};
}

// What changed since the previous post, as `previously` and `added` report it.
void deltas(const GameState& now, const GameState& before, OJson& previously, OJson& added) {
  // A changed member goes into previously with its old value, a member that did not exist before
  // goes into added as true. Empty containers are not attached, so an unchanged frame leaves both
  // arguments as they came.
  OJson map = OJson::object();
  if (now.map_phase != before.map_phase) map["phase"] = before.map_phase;
  if (now.round != before.round) map["round"] = before.round;
  if (now.score_ct != before.score_ct) map["team_ct"] = OJson{{"score", before.score_ct}};
  if (now.score_t != before.score_t) map["team_t"] = OJson{{"score", before.score_t}};
  if (!map.empty()) previously["map"] = std::move(map);
  // Posts have no round during warmup, so in the first live post the whole node is new.
  // added.round is then true and the return skips the comparison of its members and of the watched
  // player.
  bool had_round = before.map_phase != "warmup";
  bool has_round = now.map_phase != "warmup";
  if (has_round && !had_round) {
    added["round"] = true;
    return;
  }
  if (!has_round) return;
  OJson round = OJson::object(), round_added = OJson::object();
  if (now.round_phase != before.round_phase) round["phase"] = before.round_phase;
  // Empty to planted gives added.round.bomb = true; planted to defused gives previously.round.bomb
  // = "planted"; clearing it for a new round also reports the old value in previously.
  if (now.round_bomb != before.round_bomb) {
    if (before.round_bomb.empty())
      round_added["bomb"] = true;
    else
      round["bomb"] = before.round_bomb;
  }
  if (now.win_team != before.win_team) {
    if (before.win_team.empty())
      round_added["win_team"] = true;
    else
      round["win_team"] = before.win_team;
  }
  if (!round.empty()) previously["round"] = std::move(round);
  if (!round_added.empty()) added["round"] = std::move(round_added);
  if (now.spectated != before.spectated) {
    if (const Player* p = before.player(before.spectated))
      previously["player"] = OJson{{"steamid", std::to_string(p->steam_id)}, {"name", p->name}};
  }
}

}  // namespace

// to_chars picks the shortest digits that read back as the same double, so 0.1 stays 0.1. NaN and
// infinity have no JSON form and become null, and the test against 0 turns negative zero into a
// plain 0.
std::string js_number(double v) {
  if (!std::isfinite(v)) return "null";
  if (v == 0) return "0";
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// Builds one post from a frame and, unless previous is null, its differences from the earlier one.
// Members appear in the order they are assigned, which the tests compare with recorded posts, so a
// new member needs the right place as well as the right name.
std::string gsi_body(const Frame& frame, const Frame* previous, std::string_view token) {
  const GameState& s = frame.state;
  OJson body;
  body["provider"] = OJson{{"name", "Counter-Strike: Global Offensive"},
                           {"appid", 730},
                           {"version", 14108},
                           {"steamid", std::to_string(kObserverSteamId)},
                           {"timestamp", kFirstTimestamp + std::int64_t(frame.cur_time)}};
  body["map"] = map_node(s);
  if (s.map_phase != "warmup") body["round"] = round_node(s);
  body["player"] = spectated_player(s);
  OJson all = OJson::object();
  for (const auto& p : s.players) {
    all[std::to_string(p.steam_id)] = OJson{{"name", p.name},
                                            {"observer_slot", p.observer_slot},
                                            {"team", side_code(p.team)},
                                            {"state", player_state(p)},
                                            {"match_stats", match_stats(p)},
                                            {"weapons", weapons(p)},
                                            {"position", triple(p.pos)},
                                            {"forward", triple(p.forward)}};
  }
  body["allplayers"] = std::move(all);
  body["phase_countdowns"] =
      OJson{{"phase", s.countdown_phase}, {"phase_ends_in", tenths(s.phase_ends_in)}};
  body["allgrenades"] = grenades(s);
  if (s.map_phase != "warmup") body["bomb"] = bomb_node(s);
  if (previous) {
    OJson previously = OJson::object(), added = OJson::object();
    deltas(s, previous->state, previously, added);
    if (!previously.empty()) body["previously"] = std::move(previously);
    if (!added.empty()) body["added"] = std::move(added);
  }
  body["auth"] = OJson{{"token", std::string(token)}};
  return body.dump(1, '\t');
}

}  // namespace gamefeed
