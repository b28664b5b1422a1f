// The statistics recorder fed by the mirv script: its game events, round by round, and its
// snapshots of every player.
#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "serverkit/json_fields.hpp"
#include "stats/stats_recorder.hpp"
#include "stats/stats_recording.hpp"

namespace tavrel {

using serverkit::int_field;
using serverkit::number_field;
using serverkit::text_field;
using namespace recording;

namespace {

constexpr double kTradeWindow = 5.0;      // s: a kill on the killer of a team mate
constexpr double kBurstGap = 1.0;         // s without firing that starts a new burst
constexpr double kFirstShotWindow = 0.3;  // s from a burst's first shot to the hit it counts
constexpr double kSampleEvery = 0.5;      // s: heat positions at 2 Hz
constexpr double kMaxStep = 400;          // world units between two samples; more is a teleport

// Rounds half away from zero to the nearest tenth, so 12.34 s becomes 123.
int tenths(double seconds) { return static_cast<int>(std::lround(seconds * 10)); }

// Matches the bare weapon name as it comes: unlike the two functions below, it does not pass the
// name through short_weapon.
bool is_utility_damage(const std::string& w) {
  return w == "hegrenade" || w == "inferno" || w == "molotov" || w == "incgrenade";
}
// The price of utility carried, for what a player wastes by dying with it.
int utility_price(const std::string& weapon) {
  std::string w = short_weapon(weapon);
  if (w == "smokegrenade" || w == "hegrenade") return 300;
  if (w == "flashbang") return 200;
  if (w == "molotov") return 400;
  if (w == "incgrenade") return 500;
  if (w == "decoy") return 50;
  return 0;
}
// grenade_thrown's weapon to the heat kind; empty for what we do not draw.
std::string nade_kind(const std::string& weapon) {
  std::string w = short_weapon(weapon);
  if (w == "smokegrenade") return "smoke";
  if (w == "flashbang") return "flash";
  if (w == "hegrenade") return "he";
  if (w == "molotov" || w == "incgrenade") return "molly";
  return "";
}

}  // namespace

// Takes two kinds of message: a snapshot object in the first element, or a batch of events, each
// an array of name, data and time. Events run in the order of the batch, which the trade, burst
// and grenade matching rely on.
void StatsRecorder::on_mirv(std::string_view name, const Json& values) {
  if (!values.is_array()) return;
  if (name == "statssnap") {
    if (!values.empty() && values[0].is_object()) snapshot(values[0]);
  } else if (name == "statsev") {
    for (const Json& e : values) {
      // A malformed entry is skipped alone; the rest of the batch still counts.
      if (!e.is_array() || e.size() < 3 || !e[0].is_string() || !e[2].is_number()) continue;
      double t = e[2].get<double>();
      // Written as a negated range so that NaN, for which both comparisons are false, is refused
      // too.
      if (!(t >= 0 && t <= serverkit::kLargestNumber)) continue;
      // The data may be an object or JSON text. Text that does not parse gives a discarded value
      // instead of an exception, and the next line turns that into an empty object, so the event
      // still runs with its name and time.
      Json data = e[1].is_string() ? Json::parse(e[1].get<std::string>(), nullptr, false) : e[1];
      if (!data.is_object()) data = Json::object();
      event(e[0].get<std::string>(), data, t);
    }
    // Once for the whole batch, not for each event.
    store_if_changed();
  }
}

// The script's messages take over from the posts: the round the posts made is begun again,
// unless they decided it already, which leaves it theirs and begins the next.
RoundRecord* StatsRecorder::take_over(RoundRecord* r) {
  MapRecord* m = live_map();
  // The events flag makes the takeover happen once per map; later calls hand the round straight
  // back.
  if (!m || m->events) return r;
  m->events = true;
  live_->new_round();
  if (r->decided()) {
    close_round(*r);
    return ensure_round();
  }
  // Only the round's number outlives the reset. The record is overwritten in place, so pointers to
  // it stay good, but players and figures the posts put in it are gone.
  int n = r->n;
  *r = RoundRecord{};
  r->n = n;
  return r;
}

void StatsRecorder::snapshot(const Json& snap) {
  auto t = number_field(snap, "t");
  if (!t || *t < 0 || !snap.contains("p") || !snap["p"].is_array()) return;
  RoundRecord* r = ensure_round();
  if (r) r = take_over(r);
  if (!r) return;
  // The clock moves only forward; a late message cannot turn it back.
  live_->now = std::max(live_->now, *t);
  for (const Json& p : snap["p"]) {
    std::string sid = text_field(p, "sid");
    int slot = int_field(p, "i");
    if (sid.empty()) continue;
    // Kept so that a detonation without a known thrower can be traced from the grenade's slot to a
    // player.
    if (slot > 0) live_->slot_sid[slot] = sid;
    see_player(sid, int_field(p, "t"), text_field(p, "n"));
    if (auto pos = pos_of(p.value("pos", Json()))) {
      live_->pos[sid] = *pos;
      offer_position(sid, *t, *pos, int_field(p, "hp") > 0);
    }
  }
}

// Adds one position to the round: time alive, the heat sample and the distance walked. Positions
// before the start, after the end or of a dead player are dropped.
void StatsRecorder::offer_position(const std::string& sid, double t, const std::vector<int>& pos,
                                   bool alive) {
  RoundRecord* r = current_round();
  if (!r || !r->started() || r->end_t || !alive) return;
  // A death already told by an event outweighs a snapshot that still shows health. A player with
  // no entry is taken as alive.
  auto a = live_->alive.find(sid);
  if (a != live_->alive.end() && !a->second) return;
  // Checked first because the operator[] below would otherwise create an empty player.
  if (!r->players.count(sid)) return;
  double rel = t - *r->t0;
  if (rel < 0) return;
  RoundPlayer& rp = r->players[sid];
  rp.alive_s = std::max(rp.alive_s, rel);
  // Half-second slots counted from the round's start: 1.3 s and 1.4 s both fall in slot 2, so only
  // the first is kept, and 1.5 s opens slot 3.
  int slot = static_cast<int>(std::floor(rel / kSampleEvery));
  auto s = live_->sample_slot.find(sid);
  if (s == live_->sample_slot.end() || slot > s->second) {
    auto& v = r->pos[sid];
    // A flat list, four numbers per sample: tenths of a second, then x, y and z. Readers depend on
    // that stride.
    v.insert(v.end(), {tenths(rel), pos[0], pos[1], pos[2]});
    live_->sample_slot[sid] = slot;
  }
  auto from = live_->walked_from.find(sid);
  if (from != live_->walked_from.end()) {
    // Distance uses every offered position, not just the stored samples, and only the horizontal
    // plane, so falls and climbs add nothing.
    double step = std::hypot(double(pos[0] - from->second[0]), double(pos[1] - from->second[1]));
    if (step < kMaxStep) rp.dist += step;
  }
  // Moved on even after a jump that was not counted, so the next step is measured from the new
  // place.
  live_->walked_from[sid] = pos;
}

// What a handler of an event inside a round works with: the event, the round it falls in and
// what is followed live.
struct StatsRecorder::RoundEvent {
  // Name, data and live state are references, so a RoundEvent must not outlive the call that made
  // it.
  const std::string& name;
  const Json& data;
  double t;
  RoundRecord* r;
  Live& L;

  // The player's side in this round, else the last side he was seen on.
  int side(const std::string& sid) const {
    auto it = r->players.find(sid);
    // Side 0 means unknown and falls through to the live table.
    if (it != r->players.end() && it->second.side) return it->second.side;
    auto s = L.side.find(sid);
    return s == L.side.end() ? 0 : s->second;
  }
  // False when either side is unknown, so self-inflicted, team and world damage all fail this one
  // test.
  bool enemies(const std::string& a, const std::string& b) const {
    return !a.empty() && !b.empty() && a != b && side(a) && side(b) && side(a) != side(b);
  }
  // Tenths of a second since the round started.
  int rel() const { return r->t0 ? tenths(t - *r->t0) : 0; }
};

void StatsRecorder::event(const std::string& name, const Json& data, double t) {
  // Events that end the map or the round are taken before a round would be opened for them.
  static const std::unordered_map<std::string_view, void (StatsRecorder::*)()> outside_round = {
      {"cs_win_panel_match", &StatsRecorder::on_match_end},
      {"cs_pre_restart", &StatsRecorder::on_pre_restart},
      {"round_officially_ended", &StatsRecorder::on_round_officially_ended},
  };
  static const std::unordered_map<std::string_view, void (StatsRecorder::*)(const RoundEvent&)>
      in_round = {
          {"round_freeze_end", &StatsRecorder::on_freeze_end},
          {"round_end", &StatsRecorder::on_round_end},
          {"player_death", &StatsRecorder::on_player_death},
          {"player_hurt", &StatsRecorder::on_player_hurt},
          {"weapon_fire", &StatsRecorder::on_weapon_fire},
          {"grenade_thrown", &StatsRecorder::on_grenade_thrown},
          {"flashbang_detonate", &StatsRecorder::on_grenade_detonate},
          {"hegrenade_detonate", &StatsRecorder::on_grenade_detonate},
          {"smokegrenade_detonate", &StatsRecorder::on_grenade_detonate},
          {"inferno_startburn", &StatsRecorder::on_grenade_detonate},
          {"player_blind", &StatsRecorder::on_player_blind},
      };
  // These return before the clock moves or a takeover can happen.
  if (auto h = outside_round.find(name); h != outside_round.end()) {
    (this->*h->second)();
    return;
  }
  // Any other event, a known one or not, belongs to a round and moves the clock.
  RoundRecord* r = ensure_round();
  if (r) r = take_over(r);
  if (!r) return;
  Live& L = *live_;
  L.now = std::max(L.now, t);
  if (auto h = in_round.find(name); h != in_round.end()) {
    // Built after the takeover, so the handler gets the round that is current now.
    RoundEvent e{name, data, t, r, L};
    (this->*h->second)(e);
  }
}

void StatsRecorder::on_match_end() { end_map("final"); }

// A restart after at least one decided round ends the map as unfinished. Before that, nothing
// worth keeping was played, and the same map record is emptied and used again.
void StatsRecorder::on_pre_restart() {
  MapRecord* m = live_map();
  if (!m) return;
  bool decided = std::any_of(m->rounds.begin(), m->rounds.end(),
                             [](const RoundRecord& r) { return r.decided(); });
  if (decided) {
    end_map("unfinished");
  } else {
    m->rounds.clear();
    m->players.clear();
  }
}

void StatsRecorder::on_round_officially_ended() {
  // A round that has not started is left open.
  if (RoundRecord* r = current_round(); r && r->started()) close_round(*r);
}

void StatsRecorder::on_freeze_end(const RoundEvent& e) {
  RoundRecord* r = e.r;
  Live& L = e.L;
  double t = e.t;
  if (r->decided()) {  // the round before never got its official end
    close_round(*r);
    // Fetched again because e.r still points to the round just closed.
    r = ensure_round();
    if (!r) return;
  }
  // A repeated freeze end keeps the first start time, from which all times in the round are
  // counted.
  if (r->t0) return;
  r->t0 = t;
  // Covers the players known by now. One who joins later has no live entry, and the other handlers
  // then assume he is alive with 100 health.
  for (auto& [sid, rp] : r->players) {
    L.alive[sid] = true;
    L.hp[sid] = 100;
    rp.survived = 1;
  }
}

void StatsRecorder::on_round_end(const RoundEvent& e) {
  RoundRecord* r = e.r;
  Live& L = e.L;
  const Json& data = e.data;
  double t = e.t;
  // A second round end changes nothing.
  if (r->end_t) return;
  // The posts' score may have told the winner already.
  int winner = int_field(data, "winner");
  // Must come before the loop, which compares each clutch player's side with the winner.
  if (!r->decided() && (winner == kSideT || winner == kSideCt)) decide(*live_map(), *r, winner, "");
  r->end_t = t;
  for (auto& [sid, rp] : r->players) {
    bool up = L.alive.count(sid) ? L.alive[sid] : r->started();
    rp.survived = up ? 1 : 0;
    // Survivors get the full length of the round; the dead keep the time set at their death.
    if (up && r->t0) rp.alive_s = std::max(0.0, t - *r->t0);
    if (rp.clutch && rp.side == r->winner) rp.clutch_won = 1;
  }
  // Last, so that the closing round already has its survivors and clutches when the map ends.
  if (final_pending_since_) end_map("final");
}

void StatsRecorder::on_player_death(const RoundEvent& e) {
  RoundRecord* r = e.r;
  Live& L = e.L;
  const Json& data = e.data;
  double t = e.t;
  std::string victim = L.sid(data.value("userid", Json())),
              killer = L.sid(data.value("attacker", Json())),
              assister = L.sid(data.value("assister", Json()));
  if (victim.empty()) return;
  RoundPlayer& v = player(*r, victim);
  if (L.alive.count(victim) && !L.alive[victim]) return;  // already counted
  bool hs = data.value("headshot", false);
  v.d += 1;
  v.survived = 0;
  L.alive[victim] = false;
  if (r->t0) v.alive_s = std::max(0.0, t - *r->t0);
  // Without an enemy killer the victim still gets his death, but nobody gets a kill, trade or
  // flash assist.
  bool enemy_kill = e.enemies(killer, victim);
  if (enemy_kill) {
    RoundPlayer& k = player(*r, killer);
    k.k += 1;
    if (hs) k.hsk += 1;
    // The opening duel is the first enemy kill before the round's end; it marks both killer and
    // victim.
    if (!L.first_kill && !r->end_t) {
      L.first_kill = true;
      k.ek = 1;
      v.ed = 1;
    }
    // One kill can trade several deaths but counts as one trade, timed from the latest. If X
    // killed A at 20.0 and B at 22.0 and their team mate kills X at 24.0, both deaths are marked
    // traded, tr grows by 1 and trade_s by 2.0.
    double best = std::numeric_limits<double>::infinity();
    for (auto& d : L.deaths) {
      if (d.traded || d.killer != victim || e.side(d.victim) != e.side(killer) ||
          t - d.t > kTradeWindow)
        continue;
      d.traded = true;
      player(*r, d.victim).traded = 1;
      best = std::min(best, t - d.t);
    }
    if (std::isfinite(best)) {
      k.tr += 1;
      k.trade_s += best;
    }
    // A flasher is credited once per kill, even when two of his flashes still blind the victim.
    std::set<std::string> credited;
    for (const auto& b : L.blinds[victim])
      if (b.until >= t && e.side(b.flasher) == e.side(killer) && credited.insert(b.flasher).second)
        player(*r, b.flasher).fa += 1;
  }
  if (e.enemies(assister, victim) && assister != killer) player(*r, assister).a += 1;
  for (const auto& item : L.inventory[victim]) v.waste += utility_price(item);
  // Pushed after the trade search. A death without an enemy killer is stored with an empty one,
  // which matches no later victim, so it cannot be traded.
  L.deaths.push_back({t, victim, enemy_kill ? killer : "", false});
  if (r->t0) {
    HeatKill hk;
    hk.killer = killer == victim ? "" : killer;
    hk.victim = victim;
    hk.t = e.rel();
    if (!hk.killer.empty() && L.pos.count(hk.killer)) hk.killer_pos = L.pos[hk.killer];
    if (L.pos.count(victim)) hk.victim_pos = L.pos[victim];
    hk.weapon = text_field(data, "weapon");
    hk.hs = hs;
    r->kills.push_back(std::move(hk));
  }
  // The team's last player alive, and his clutch when an enemy still lives.
  if (!r->end_t && r->started()) {
    // Runs after the victim was marked dead, so the counts include this death. One player up
    // against three gets last_alive and clutch; one against none gets last_alive only.
    for (int s : {kSideT, kSideCt}) {
      std::string last;
      int up = 0, enemies_up = 0;
      for (const auto& [sid, rp] : r->players) {
        bool a = L.alive.count(sid) ? L.alive[sid] : true;
        if (!a) continue;
        if (rp.side == s)
          ++up, last = sid;
        else if (rp.side)
          ++enemies_up;
      }
      // The insert succeeds once per player, so later deaths do not mark him again or turn a plain
      // last_alive into a clutch.
      if (up == 1 && L.last_marked.insert(last).second) {
        RoundPlayer& lp = r->players[last];
        lp.last_alive = 1;
        if (enemies_up > 0) lp.clutch = 1;
      }
    }
  }
}

void StatsRecorder::on_player_hurt(const RoundEvent& e) {
  RoundRecord* r = e.r;
  Live& L = e.L;
  const Json& data = e.data;
  double t = e.t;
  std::string victim = L.sid(data.value("userid", Json())),
              attacker = L.sid(data.value("attacker", Json()));
  if (victim.empty()) return;
  int before = L.hp.count(victim) ? L.hp[victim] : 100;
  // Damage is capped at the health left: a hit of 109 on a player with 27 counts 27.
  int dealt = std::max(0, std::min(int_field(data, "dmg_health"), before));
  // Done before the enemy test, so that team and self damage also lower what a later enemy hit can
  // be credited with.
  L.hp[victim] = int_field(data, "health", before - dealt);
  if (!e.enemies(attacker, victim)) return;
  RoundPlayer& a = player(*r, attacker);
  std::string weapon = text_field(data, "weapon");
  a.dmg += dealt;
  if (is_utility_damage(weapon)) a.udmg += dealt;
  if (is_gun(weapon)) {
    auto& b = L.bursts[attacker];
    // At most one hit counts per burst; the tiny slack keeps a hit at exactly 0.3 s from being
    // lost to floating-point rounding.
    if (!b.hit && t - b.start <= kFirstShotWindow + 1e-6) {
      b.hit = true;
      a.burst_hits += 1;
    }
    auto key = std::pair{attacker, victim};
    auto seen = L.seen_at.find(key);
    // Only the first gun hit on each seen enemy gives a reaction time: seen at 10.20, hit at 10.65
    // adds 450 ms. The insert comes second, so a hit before any sighting does not use up the pair.
    if (seen != L.seen_at.end() && L.reacted.insert(key).second) {
      a.react_ms += static_cast<int>(std::lround(std::max(0.0, t - seen->second) * 1000));
      a.react_n += 1;
    }
  }
}

void StatsRecorder::on_weapon_fire(const RoundEvent& e) {
  RoundRecord* r = e.r;
  Live& L = e.L;
  const Json& data = e.data;
  double t = e.t;
  std::string shooter = L.sid(data.value("userid", Json()));
  if (shooter.empty() || !is_gun(text_field(data, "weapon"))) return;
  auto& b = L.bursts[shooter];
  // The gap is measured from the last shot, not the burst's start: shots at 10.0, 10.8 and 11.6
  // are one burst, and one at 12.7 begins another.
  if (t - b.last > kBurstGap) {
    b.start = t;
    b.hit = false;
    player(*r, shooter).bursts += 1;
  }
  b.last = t;
}

void StatsRecorder::on_grenade_thrown(const RoundEvent& e) {
  RoundRecord* r = e.r;
  Live& L = e.L;
  const Json& data = e.data;
  std::string thrower = L.sid(data.value("userid", Json()));
  std::string kind = nade_kind(text_field(data, "weapon"));
  if (thrower.empty() || kind.empty()) return;
  RoundPlayer& p = player(*r, thrower);
  (kind == "smoke" ? p.smk : kind == "flash" ? p.fl : kind == "he" ? p.he : p.mol) += 1;
  // The throw is counted in any case, but drawn only once the round has a start time to count
  // from.
  if (r->t0) {
    HeatNade n{thrower, kind, e.rel(), {}};
    if (L.pos.count(thrower)) n.path = L.pos[thrower];
    r->nades.push_back(std::move(n));
    // Holds an index, not a pointer, since the nades vector may move its elements as it grows.
    L.open_nades.push_back({r->nades.size() - 1, thrower, kind});
  }
}

// Completes the path of an earlier throw, in order: where the thrower stood, the tracked flight
// points, the place of detonation.
void StatsRecorder::on_grenade_detonate(const RoundEvent& e) {
  RoundRecord* r = e.r;
  Live& L = e.L;
  const Json& data = e.data;
  const std::string& name = e.name;
  std::string kind = name == "flashbang_detonate"      ? "flash"
                     : name == "hegrenade_detonate"    ? "he"
                     : name == "smokegrenade_detonate" ? "smoke"
                                                       : "molly";
  int entity = int_field(data, "entityid", -1);
  std::string thrower = L.sid(data.value("userid", Json()));
  auto track = L.grenades.find(entity);
  if (thrower.empty() && track != L.grenades.end() && L.slot_sid.count(track->second.by))
    thrower = L.slot_sid[track->second.by];
  // Takes the oldest open throw of this kind by the thrower, or by anyone if he is unknown, so two
  // smokes from one player are matched in the order thrown.
  auto open = L.open_nades.end();
  for (auto it = L.open_nades.begin(); it != L.open_nades.end(); ++it)
    if (it->kind == kind && (thrower.empty() || it->thrower == thrower)) {
      open = it;
      break;
    }
  // No open throw, as for one made before the round's start: there is no path to finish.
  if (open == L.open_nades.end()) return;
  HeatNade& n = r->nades[open->index];
  if (track != L.grenades.end())
    n.path.insert(n.path.end(), track->second.points.begin(), track->second.points.end());
  auto x = number_field(data, "x"), y = number_field(data, "y"), z = number_field(data, "z");
  // All three coordinates or none, so the path stays a list of triples.
  if (x && y && z)
    n.path.insert(n.path.end(),
                  {static_cast<int>(std::lround(*x)), static_cast<int>(std::lround(*y)),
                   static_cast<int>(std::lround(*z))});
  // Closed now, so the next detonation of this kind goes to the next throw.
  L.open_nades.erase(open);
}

void StatsRecorder::on_player_blind(const RoundEvent& e) {
  Live& L = e.L;
  const Json& data = e.data;
  double t = e.t;
  std::string victim = L.sid(data.value("userid", Json())),
              flasher = L.sid(data.value("attacker", Json()));
  if (!e.enemies(flasher, victim)) return;
  double duration = number_field(data, "blind_duration").value_or(0);
  // The stored end of the blindness is what on_player_death compares with the time of a kill.
  // Without a duration it ends at once.
  L.blinds[victim].push_back({flasher, t + duration});
  L.pending_blinds.push_back({victim, flasher, t});
}

}  // namespace tavrel
