/*
 * Turns a recorded map into the JSON of the replies. The per-player path runs from the rounds into
 * one Totals per SteamID, from there into a row of figures, then through a sort into the list that
 * the highlight cards are picked from, so each stage needs the one before it finished. Null in a
 * row means that a figure is unknown or has nothing to divide by. Heat data is written straight to
 * text instead, one string per round, which heat_reply joins.
 */
#include "stats/stats_figures.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace tavrel {

namespace {

constexpr double kMetresPerUnit = 0.0254;

Json text_or_null(const std::string& s) { return s.empty() ? Json(nullptr) : Json(s); }

// A figure ready for display: whole numbers as integers, else rounded to `decimals`.
Json figure(double v, int decimals) {
  // NaN and infinity have no JSON form, and llround has no defined result for them.
  if (!std::isfinite(v)) return nullptr;
  if (decimals == 0) return static_cast<std::int64_t>(std::llround(v));
  // With decimals 1, 84.37 becomes 843.7, rounds to 844 and is returned as 84.4; 80.02 becomes 80
  // and goes out as an integer.
  double scale = std::pow(10.0, decimals);
  double r = std::round(v * scale) / scale;
  if (r == std::floor(r)) return static_cast<std::int64_t>(r);
  return r;
}
// times scales the quotient: 100 makes a percentage, so 3 headshots in 7 kills give 42.86 and,
// with no decimals, 43. An empty denominator gives null, which leaders passes over.
Json ratio(double num, double den, double times, int decimals) {
  if (den <= 0) return nullptr;
  return figure(num / den * times, decimals);
}

struct Totals {
  RoundPlayer sum;
  int rounds = 0;       // rounds played (started; on a map that ended, decided)
  int unseen = 0;       // rounds he played before the record saw him: only k, a, d known
  int kast_rounds = 0;  // with a kill, assist, survival or traded death
  int multi = 0;        // with two kills or more
};

// Sums each count of RoundPlayer but not side, which has no sum. A count added to the struct must
// be added here too, or its total stays 0.
void add(RoundPlayer& t, const RoundPlayer& r) {
  t.k += r.k, t.d += r.d, t.a += r.a, t.hsk += r.hsk, t.dmg += r.dmg, t.udmg += r.udmg;
  t.ek += r.ek, t.ed += r.ed, t.bursts += r.bursts, t.burst_hits += r.burst_hits;
  t.react_ms += r.react_ms, t.react_n += r.react_n;
  t.clutch += r.clutch, t.clutch_won += r.clutch_won, t.last_alive += r.last_alive;
  t.smk += r.smk, t.fl += r.fl, t.he += r.he, t.mol += r.mol;
  t.blinded += r.blinded, t.blind_s += r.blind_s, t.fa += r.fa, t.waste += r.waste;
  t.tr += r.tr, t.trade_s += r.trade_s, t.traded += r.traded, t.drops += r.drops,
      t.spent += r.spent;
  t.survived += r.survived, t.alive_s += r.alive_s, t.dist += r.dist;
}

// Builds a row through gates that replace a figure by null: count needs a round played, reader
// needs that and the memory reader, event needs the script's events, and known needs no unseen
// rounds. Gates nest, so ADR is shown only when there were events and no round was missed.
Json player_json(const std::string& sid, const StatsPlayerInfo* info, const Totals& t, bool dll,
                 bool events) {
  const RoundPlayer& s = t.sum;
  bool played = t.rounds + t.unseen > 0;
  auto count = [&](int v) { return played ? Json(v) : Json(nullptr); };
  auto reader = [&](Json v) { return dll && played ? v : Json(nullptr); };
  auto event = [&](Json v) {
    return events ? v : Json(nullptr);
  };  // counted from the script's events
  // Rounds before he was first seen count for what his match totals give (kills, assists,
  // deaths and so survival); figures they cannot give are unknown.
  double rounds = t.rounds + t.unseen;
  bool whole = t.unseen == 0;
  auto known = [&](Json v) { return whole ? v : Json(nullptr); };
  Json p;
  p["sid"] = sid;
  p["team"] = info ? info->team : "";
  p["nick"] = info ? info->nick : sid;
  p["avatar"] = info ? text_or_null(info->avatar) : Json(nullptr);
  p["registered"] = info && info->registered;
  p["adr"] = known(event(ratio(s.dmg, rounds, 1, 1)));
  p["k"] = count(s.k);
  p["d"] = count(s.d);
  p["a"] = count(s.a);
  p["kd"] = count(s.k - s.d);
  // Headshots of unseen rounds are missing while k includes the kills of those rounds, so without
  // known the share would come out too low.
  p["hs"] = known(ratio(s.hsk, s.k, 100, 0));
  p["kast"] = known(ratio(t.kast_rounds, rounds, 100, 0));
  p["multi"] = known(count(t.multi));
  p["ek"] = event(count(s.ek));
  p["ed"] = event(count(s.ed));
  p["react"] = reader(ratio(s.react_ms, s.react_n, 1, 0));
  p["fsa"] = event(ratio(s.burst_hits, s.bursts, 100, 0));
  p["clW"] = event(count(s.clutch_won));
  p["clT"] = event(count(s.clutch));
  p["last"] = event(ratio(s.last_alive, rounds, 100, 0));
  p["smk"] = event(count(s.smk));
  p["fl"] = event(count(s.fl));
  p["he"] = event(count(s.he));
  p["mol"] = event(count(s.mol));
  p["udmg"] = event(count(s.udmg));
  p["blinded"] = reader(s.blinded);
  p["blindS"] = reader(figure(s.blind_s, 1));
  p["blindPer"] = reader(ratio(s.blind_s, s.fl, 1, 2));
  p["fa"] = event(count(s.fa));
  p["waste"] = reader(s.waste);
  p["tr"] = event(count(s.tr));
  p["ttt"] = event(ratio(s.trade_s, s.tr, 1, 1));
  p["avenged"] = event(ratio(s.traded, s.d, 100, 0));
  p["drops"] = reader(s.drops);
  p["spent"] = reader(s.spent);
  p["dpd"] = reader(ratio(s.dmg, s.spent, 100, 1));
  // Not behind known, because the totals already hold the survivals of unseen rounds. With 4
  // unseen rounds and 3 deaths, then 6 seen rounds and 3 survivals, it is (1 + 3) / 10, so 40.
  p["surv"] = ratio(s.survived, rounds, 100, 0);
  p["alive"] = event(ratio(s.alive_s, rounds, 1, 1));
  // World units to kilometres: 100000 units are 2540 m, shown as 2.54.
  p["dist"] = event(played ? figure(s.dist * kMetresPerUnit / 1000.0, 2) : Json(nullptr));
  return p;
}

// The highlight cards, in the order shown: the figure, and whether lower is better.
struct Card {
  const char* key;
  bool lowest;
};
constexpr Card kCards[] = {{"react", true},   {"ek", false}, {"kast", false}, {"tr", false},
                           {"blindS", false}, {"fa", false}, {"clW", false},  {"udmg", false}};

// Expects the rows already sorted: the comparison is strict, so on a tie the earlier row keeps the
// card. Every key in kCards must be one that player_json sets, because indexing a const JSON
// object does not add a missing member.
Json leaders(const Json& players) {
  Json out = Json::array();
  for (const Card& c : kCards) {
    const Json* best = nullptr;
    for (const Json& p : players) {
      const Json& v = p[c.key];
      if (!v.is_number()) continue;
      if (!best) {
        best = &p;
        continue;
      }
      double a = v.get<double>(), b = (*best)[c.key].get<double>();
      if (c.lowest ? a < b : a > b) best = &p;
    }
    // A card nobody earned (no value, or nothing counted) is left out.
    if (!best || (!c.lowest && (*best)[c.key].get<double>() <= 0)) continue;
    out.push_back({{"key", c.key}, {"sid", (*best)["sid"]}, {"value", (*best)[c.key]}});
  }
  return out;
}

Json teams_json(const MapRecord& m) {
  auto score = m.score();
  Json out = Json::array();
  for (const auto& t : m.teams)
    out.push_back({{"key", t.key},
                   {"name", t.name},
                   {"tag", t.tag},
                   {"color", t.color},
                   {"logo", text_or_null(t.logo)},
                   {"score", score[t.key]}});
  return out;
}

// Searches from the newest round back; null when no round is in play.
const RoundRecord* live_round(const MapRecord& m) {
  for (auto it = m.rounds.rbegin(); it != m.rounds.rend(); ++it)
    if (it->live) return &*it;
  return nullptr;
}

int rounds_played(const MapRecord& m) {
  int n = 0;
  for (const auto& r : m.rounds)
    if (r.decided()) ++n;
  return n;
}

void append_int(std::string& out, long long v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}
// Going through Json gives the quotes and escapes; replace turns invalid UTF-8 into U+FFFD where
// the default handler would throw.
void append_text(std::string& out, const std::string& s) {
  out += Json(s).dump(-1, ' ', false, Json::error_handler_t::replace);
}
void append_ints(std::string& out, const std::vector<int>& v) {
  out += '[';
  for (std::size_t i = 0; i < v.size(); ++i) {
    if (i) out += ',';
    append_int(out, v[i]);
  }
  out += ']';
}

}  // namespace

// score and teams are parallel arrays in the order of m.teams. round is the number in play, null
// when there is none, while rounds counts the decided ones. winner is null unless the game itself
// named one, even if the score already tells.
Json map_entry_json(const MapRecord& m) {
  auto score = m.score();
  Json teams = Json::array(), scores = Json::array();
  for (const auto& t : m.teams) {
    teams.push_back({{"key", t.key}, {"name", t.name}, {"logo", text_or_null(t.logo)}});
    scores.push_back(score[t.key]);
  }
  const RoundRecord* in_play = m.live ? live_round(m) : nullptr;
  return {{"id", m.id},
          {"matchId", m.match_id},
          {"match", m.match},
          {"map", m.map},
          {"live", m.live},
          {"status", m.status},
          {"phase", m.live ? text_or_null(m.phase) : Json(nullptr)},
          {"round", in_play ? Json(in_play->n) : Json(nullptr)},
          {"rounds", rounds_played(m)},
          {"score", scores},
          {"winner", m.winner.empty() ? Json(nullptr) : Json(m.team_of_group(m.winner))},
          {"teams", teams},
          // Null once stored; else why its latest write failed: disk.full, disk.not_writable,
          // or "" for another failure. The map is written again until it is stored.
          {"notStored", m.store_error.empty() ? Json(nullptr) : Json(m.store_error_code)}};
}

Json map_stats_json(const MapRecord& m, int side) {
  std::map<std::string, Totals> totals;
  for (const auto& [sid, info] : m.players) {
    // Makes an entry for every known player, so one without a round on the asked side is still
    // listed, with null counts.
    Totals& t = totals[sid];
    if (side || info.before_rounds <= 0) continue;  // the sides of those rounds are unknown
    t.unseen = info.before_rounds;
    t.sum.k = info.before_k, t.sum.a = info.before_a, t.sum.d = info.before_d;
    // Each earlier round was either survived or ended in a death: 5 rounds with 3 deaths give 2.
    // The max keeps more deaths than rounds from going negative.
    t.sum.survived = std::max(0, info.before_rounds - info.before_d);
  }
  for (const auto& r : m.rounds) {
    // Rounds without a freeze-time end have no details to add; they still count in rounds_played
    // when their winner is known.
    if (!r.started()) continue;
    // A round the map ended in before it was decided counts for what happened in it, but not
    // as a round played (survival, KAST and the other figures per round).
    bool finished = m.live || r.decided();
    for (const auto& [sid, rp] : r.players) {
      if (side && rp.side != side) continue;
      Totals& t = totals[sid];
      if (!finished) {
        RoundPlayer cut = rp;
        cut.survived = 0;
        cut.alive_s = 0;
        cut.last_alive = 0;
        add(t.sum, cut);
        continue;
      }
      add(t.sum, rp);
      ++t.rounds;
      // At most one per round, however many of these apply. In a round still in play survived
      // means alive now, so KAST can drop again when the player dies.
      if (rp.k || rp.a || rp.survived || rp.traded) ++t.kast_rounds;
      if (rp.k >= 2) ++t.multi;
    }
  }
  std::vector<Json> players;
  for (const auto& [sid, t] : totals) {
    auto it = m.players.find(sid);
    players.push_back(
        player_json(sid, it == m.players.end() ? nullptr : &it->second, t, m.dll, m.events));
  }
  // Highest ADR first; equal figures by name, so the order is stable from reply to reply.
  std::stable_sort(players.begin(), players.end(), [](const Json& a, const Json& b) {
    // A null ADR compares as -1 and so sorts below a real 0; that puts players with unseen rounds
    // last.
    double x = a["adr"].is_number() ? a["adr"].get<double>() : -1,
           y = b["adr"].is_number() ? b["adr"].get<double>() : -1;
    if (x != y) return x > y;
    return a["nick"].get<std::string>() < b["nick"].get<std::string>();
  });
  Json list = Json::array();
  for (auto& p : players) list.push_back(std::move(p));
  const RoundRecord* in_play = m.live ? live_round(m) : nullptr;
  Json out;
  out["players"] = list;
  out["teams"] = teams_json(m);
  out["round"] = in_play ? in_play->n : rounds_played(m);
  out["rounds"] = rounds_played(m);
  out["dll"] = m.dll;
  out["phase"] = m.live ? text_or_null(m.phase) : Json(nullptr);
  out["leaders"] = leaders(out["players"]);
  return out;
}

// A kill is an array of killer, victim, t, killer position, victim position, weapon and headshot
// flag; a grenade is thrower, kind, t and path. Nothing names the elements, so their order is part
// of the format.
std::string heat_round_json(const RoundRecord& r) {
  std::string out;
  std::size_t samples = 0;
  for (const auto& [sid, v] : r.pos) samples += v.size();
  // Only an estimate to save reallocations; a longer round still fits, as the string grows.
  out.reserve(256 + samples * 6 + r.kills.size() * 120 + r.nades.size() * 80);
  out += "{\"n\":";
  append_int(out, r.n);
  out += ",\"live\":";
  out += r.live ? "true" : "false";
  out += ",\"winner\":";
  if (r.winner)
    append_int(out, r.winner);
  else
    out += "null";
  out += ",\"sides\":{";
  bool first = true;
  for (const auto& [sid, rp] : r.players) {
    if (!rp.side) continue;  // seen in an event only, never on a side
    if (!first) out += ',';
    first = false;
    append_text(out, sid);
    out += ':';
    append_int(out, rp.side);
  }
  out += "},\"heat\":{\"pos\":{";
  first = true;
  for (const auto& [sid, v] : r.pos) {
    if (!first) out += ',';
    first = false;
    append_text(out, sid);
    out += ':';
    append_ints(out, v);
  }
  out += "},\"kills\":[";
  for (std::size_t i = 0; i < r.kills.size(); ++i) {
    const HeatKill& k = r.kills[i];
    if (i) out += ',';
    out += '[';
    if (k.killer.empty())
      out += "null";
    else
      append_text(out, k.killer);
    out += ',';
    append_text(out, k.victim);
    out += ',';
    append_int(out, k.t);
    out += ',';
    if (k.killer_pos)
      append_ints(out, *k.killer_pos);
    else
      out += "null";
    out += ',';
    if (k.victim_pos)
      append_ints(out, *k.victim_pos);
    else
      out += "null";
    out += ',';
    append_text(out, k.weapon);
    out += k.hs ? ",true]" : ",false]";
  }
  out += "],\"nades\":[";
  for (std::size_t i = 0; i < r.nades.size(); ++i) {
    const HeatNade& n = r.nades[i];
    if (i) out += ',';
    out += '[';
    append_text(out, n.thrower);
    out += ',';
    append_text(out, n.kind);
    out += ',';
    append_int(out, n.t);
    out += ',';
    append_ints(out, n.path);
    out += ']';
  }
  out += "]}}";
  return out;
}

// Joins without parsing, so each element must be complete JSON and each pointer non-null. 16
// covers the 13 characters of the wrapper, and the + 1 a comma per round; no rounds give an empty
// array.
std::string heat_reply(const std::vector<const std::string*>& rounds) {
  std::size_t size = 16;
  for (const auto* r : rounds) size += r->size() + 1;
  std::string out;
  out.reserve(size);
  out += "{\"rounds\":[";
  for (std::size_t i = 0; i < rounds.size(); ++i) {
    if (i) out += ',';
    out += *rounds[i];
  }
  out += "]}";
  return out;
}

}  // namespace tavrel
