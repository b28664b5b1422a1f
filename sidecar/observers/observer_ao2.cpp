/*
 * Scores the living players on every tick and proposes when the camera should cut to another one.
 * on_tick updates each slot's track first, then duels, then each player's share p, and chooses
 * last; the order matters because duels read fight times, and the choice reads duels and p.
 * Between ticks, on_roster supplies names and ids and on_kill supplies killers. on_tick only
 * proposes a switch: the watched player changes when commit is called with it, and release forgets
 * him.
 */
#include "observers/observer_ao2.hpp"
#include "serverkit/json_fields.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace tavrel {

using Json = mokrel::Json;

// One player as a single tick shows him. An hp or shots of -1 means the tick did not give it, and
// an empty pos or yaw likewise; the code below skips what depends on them.
struct Ao2Observer::Seen {
  int slot = 0, team = 0;
  bool alive = false;
  int hp = -1, shots = -1;
  std::optional<Vec3> pos;
  std::optional<double> yaw;
  std::uint64_t spotted_by = 0;  // bit (slot - 1) per player who sees him
};

namespace {
constexpr double kEngageRange = 1500, kSightRange = 1800, kSightCos = 0.766;  // cos 40 degrees
constexpr double kDuelRange = 1000, kSmokeRadius = 150;
// A fight lasts this long after the latest hit or shot, a duel holds the camera at most
// kDuelMaxMs, and the killer is avoided for kAvoidKillerMs beyond the death hold.
constexpr std::int64_t kFightMs = 1500, kDuelMaxMs = 8000, kAvoidKillerMs = 2000;

// The lead in p a rival needs, how long the same rival must keep it, and the shortest stay on a
// player before such a lead may end it.
struct Pace {
  double margin;
  std::int64_t confirm_ms, hold_ms;
};
// Any text other than "calm" and "fast" gets the middle values.
Pace pace_of(const std::string& pace) {
  if (pace == "calm") return {0.10, 600, 2600};
  if (pace == "fast") return {0.03, 0, 900};
  return {0.06, 300, 1600};
}

using Seen = Ao2Observer::Seen;

// Takes the spotted mask first, at any distance. Otherwise it judges by range and view direction
// in the x-y plane alone, so height and walls play no part.
bool sees(const Seen& a, const Seen& b) {
  // The slot's range is checked first because shifting a 64-bit value by a negative count, or by
  // 64 or more, is undefined.
  if (a.slot >= 1 && a.slot <= 64 && (b.spotted_by >> (a.slot - 1) & 1)) return true;
  if (!a.pos || !b.pos || !a.yaw) return false;
  double dx = b.pos->x - a.pos->x, dy = b.pos->y - a.pos->y;
  double d = std::sqrt(dx * dx + dy * dy);
  if (d > kSightRange) return false;
  // Practically on the same spot there is no useful direction, and the division below would be by
  // almost nothing.
  if (d < 1) return true;
  double rad = *a.yaw * 3.14159265358979323846 / 180;
  // The cosine of the angle between the view and the line to b. At yaw 0, an offset of (100, 80)
  // gives 100 / 128.1 = 0.78, which is seen; (100, 90) gives 0.74, which is not.
  return (std::cos(rad) * dx + std::sin(rad) * dy) / d >= kSightCos;
}
}  // namespace

Ao2Rules Ao2Rules::from_json(const Json& s) {
  Ao2Rules r;
  if (!s.is_object()) return r;
  // A missing key or a value that is not a boolean keeps the default.
  auto flag = [&](const char* key, bool fallback) {
    auto it = s.find(key);
    return it != s.end() && it->is_boolean() ? it->get<bool>() : fallback;
  };
  r.sight_lock = flag("sightLock", r.sight_lock);
  r.avoid_smokes = flag("avoidSmokes", r.avoid_smokes);
  r.duel_lock = flag("duelLock", r.duel_lock);
  r.avoid_killer = flag("avoidKiller", r.avoid_killer);
  r.death_hold_s = serverkit::clamped_number(s, "deathHold", r.death_hold_s, 0, 60);
  if (auto it = s.find("pace"); it != s.end() && it->is_string()) r.pace = *it;
  return r;
}

void Ao2Observer::on_roster(const Json& msg) {
  auto list = msg.find("roster");
  if (list == msg.end() || !list->is_array()) return;
  // Cleared only once the message is known to carry a list, so a malformed one leaves the old
  // roster in place.
  roster_.clear();
  for (const auto& e : *list) {
    if (!e.is_object() || serverkit::clamped_int(e, "tv", 0) != 0) continue;
    int slot = serverkit::clamped_int(e, "i", 0);
    if (slot < 1 || slot > 64) continue;
    std::string name = serverkit::text_field(e, "n");
    std::string sid = serverkit::text_field(e, "sid");
    // The second value is the id that kills are matched on and that a camera switch carries.
    roster_[slot] = {name, sid};
  }
}

// A kill may come before or after the tick that shows the death. If before, follow_changes finds
// it in killer_of_; if after, the loop at the end replaces the nearest enemy guessed there.
void Ao2Observer::on_kill(const std::string& victim, const std::string& killer) {
  if (victim.empty() || killer.empty() || victim == killer) return;
  killer_of_[victim] = killer;
  while (killer_of_.size() > 64) killer_of_.erase(killer_of_.begin());
  // The watched player's death may already have been seen in a tick.
  if (watched_ && watched_died_at_ && roster_.count(watched_) && roster_[watched_].second == victim)
    for (const auto& [slot, who] : roster_)
      if (who.second == killer) killer_ = slot;
}

namespace {
std::vector<Seen> read_players(const Json& tick) {
  std::vector<Seen> seen;
  auto p = tick.find("p");
  if (p == tick.end() || !p->is_array()) return seen;
  for (const auto& e : *p) {
    if (!e.is_object()) continue;
    Seen s;
    s.slot = serverkit::clamped_int(e, "i", 0);
    if (s.slot < 1 || s.slot > 64) continue;
    s.team = serverkit::clamped_int(e, "t", 0);
    // A missing hp counts as 1 here, so "al" alone decides, while the next line records it as
    // unknown.
    s.alive = serverkit::clamped_int(e, "al", 0) != 0 && serverkit::clamped_int(e, "hp", 1) > 0;
    s.hp = serverkit::clamped_int(e, "hp", -1);
    s.shots = serverkit::clamped_int(e, "sh", -1);
    if (auto pos = e.find("pos"); pos != e.end()) s.pos = vec_of(*pos);
    if (auto ang = e.find("ang");
        ang != e.end() && ang->is_array() && ang->size() == 2 && (*ang)[1].is_number())
      s.yaw = (*ang)[1].get<double>();
    // Two 32-bit halves, the low one first: [0, 1] sets bit 32, which stands for slot 33.
    if (auto sp = e.find("sp"); sp != e.end() && sp->is_array() && sp->size() == 2 &&
                                (*sp)[0].is_number_unsigned() && (*sp)[1].is_number_unsigned())
      s.spotted_by = ((*sp)[0].get<std::uint64_t>() & 0xffffffffu) |
                     ((*sp)[1].get<std::uint64_t>() & 0xffffffffu) << 32;
    seen.push_back(s);
  }
  return seen;
}

std::vector<Vec3> read_smokes(const Json& tick) {
  std::vector<Vec3> smokes;
  if (auto sm = tick.find("sm"); sm != tick.end() && sm->is_array())
    for (const auto& e : *sm)
      if (e.is_object() && e.contains("pos"))
        if (auto v = vec_of(e["pos"])) smokes.push_back(*v);
  return smokes;
}

const Seen* find_seen(const std::vector<Seen>& seen, int slot) {
  for (const auto& s : seen)
    if (s.slot == slot) return &s;
  return nullptr;
}

// Gives none when `a` has no position, and skips enemies without one, so a caller may dereference
// both positions after a hit.
const Seen* nearest_enemy(const std::vector<Seen>& seen, const Seen& a) {
  const Seen* best = nullptr;
  double best_d = 1e18;
  for (const auto& e : seen) {
    if (!e.alive || e.team == a.team || !e.pos || !a.pos) continue;
    double d = distance(*a.pos, *e.pos);
    if (d < best_d) best_d = d, best = &e;
  }
  return best;
}

bool sees_enemy(const std::vector<Seen>& seen, const Seen& a) {
  for (const auto& e : seen)
    if (e.alive && e.team != a.team && sees(a, e)) return true;
  return false;
}
}  // namespace

std::optional<CameraSwitch> Ao2Observer::on_tick(const Json& tick, const Ao2Rules& rules,
                                                 std::int64_t now) {
  auto started = std::chrono::steady_clock::now();
  std::vector<Seen> seen = read_players(tick);
  follow_changes(seen, rules, now);
  follow_duels(seen, now);
  weigh(seen, read_smokes(tick), rules, now);
  auto out = choose(seen, rules, now);
  latency_ms_ =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
  return out;
}

bool Ao2Observer::fighting(const Seen& s, std::int64_t now) {
  return now - tracks_[s.slot].fight_at <= kFightMs;
}

// Changes since the tick before: damage, shots, deaths.
void Ao2Observer::follow_changes(const std::vector<Seen>& seen, const Ao2Rules& rules,
                                 std::int64_t now) {
  for (const auto& s : seen) {
    Track& tr = tracks_[s.slot];
    // Only a drop between two known values counts, so neither a tick without hp nor a rise in hp
    // starts a fight. Shots below work the same way, with a rise.
    if (tr.hp >= 0 && s.hp >= 0 && s.hp < tr.hp) tr.fight_at = now;
    if (tr.shots >= 0 && s.shots > tr.shots) tr.fight_at = now;
    // Fires on the change from alive to dead. The recorded time stays until commit or release
    // clears it.
    if (tr.alive && !s.alive && s.slot == watched_ && !watched_died_at_) {
      watched_died_at_ = now;
      killer_ = 0;
      // With a death hold of 2 s and a death at 10000, the killer is avoided until 10000 + 2000 +
      // 2000 = 14000.
      killer_until_ = now + std::llround(rules.death_hold_s * 1000) + kAvoidKillerMs;
      auto r = roster_.find(s.slot);
      // Goes from slot to id to the killer's id. A known killer who is not on the roster leaves
      // killer_ at 0; the nearest enemy is a guess only for when no kill is known.
      auto k = r == roster_.end() ? killer_of_.end() : killer_of_.find(r->second.second);
      if (k != killer_of_.end()) {
        for (const auto& [slot, who] : roster_)
          if (who.second == k->second) killer_ = slot;
      } else if (const Seen* e = nearest_enemy(seen, s)) {
        killer_ = e->slot;
      }
    }
    tr.hp = s.hp;
    tr.shots = s.shots;
    tr.alive = s.alive;
  }
}

// Duels: the enemy within range whom he sees, who sees him, or who fights while he does.
void Ao2Observer::follow_duels(const std::vector<Seen>& seen, std::int64_t now) {
  for (const auto& a : seen) {
    Track& tr = tracks_[a.slot];
    int with = 0;
    if (a.alive && a.pos) {
      // Starts at the range limit and shrinks with each match, so the nearest qualifying enemy
      // wins.
      double best_d = kDuelRange;
      for (const auto& e : seen) {
        if (!e.alive || e.team == a.team || !e.pos) continue;
        double d = distance(*a.pos, *e.pos);
        if (d < best_d && (sees(a, e) || sees(e, a) || (fighting(a, now) && fighting(e, now))))
          best_d = d, with = e.slot;
      }
    }
    // The clock restarts on any change, including to and from 0, so losing the opponent for one
    // tick starts the duel anew.
    if (with != tr.duel_with) tr.duel_since = now;
    tr.duel_with = with;
  }
}

// Every living player's raw score, and from those each player's p.
void Ao2Observer::weigh(const std::vector<Seen>& seen, const std::vector<Vec3>& smokes,
                        const Ao2Rules& rules, std::int64_t now) {
  double w_base = model_ ? model_->weight("base", 0.05) : 0.05;
  double w_engage = model_ ? model_->weight("engage", 0.35) : 0.35;
  double w_sight = model_ ? model_->weight("sight", 0.3) : 0.3;
  double w_fight = model_ ? model_->weight("fight", 0.45) : 0.45;
  bool killer_avoided = rules.avoid_killer && killer_ && now < killer_until_;

  std::map<int, double> raw;
  double sum = 0;
  for (const auto& s : seen) {
    if (!s.alive) continue;
    // Worked through with the default weights: an enemy at 750, one in sight and a fight give 0.05
    // + 0.35 * 0.5 + 0.3 + 0.45 = 0.975. Beside one idle player at 0.05, p is 0.975 / 1.025, about
    // 0.95.
    double r = w_base;
    if (const Seen* e = nearest_enemy(seen, s))
      r += w_engage * std::max(0.0, 1 - distance(*s.pos, *e->pos) / kEngageRange);
    if (sees_enemy(seen, s)) r += w_sight;
    bool fights = fighting(s, now);
    if (fights) r += w_fight;
    // A fighting player keeps his score in smoke. For the others, the break makes overlapping
    // smokes count once.
    if (rules.avoid_smokes && !fights && s.pos)
      for (const auto& sm : smokes)
        if (distance(*s.pos, sm) < kSmokeRadius) {
          r *= 0.3;
          break;
        }
    if (killer_avoided && s.slot == killer_) r *= 0.25;
    raw[s.slot] = r;
    sum += r;
  }
  players_.clear();
  // The dead are listed too, with a p of 0, so that watched_name can still name a watched player
  // who has died.
  for (const auto& s : seen) {
    Ao2Player p;
    p.slot = s.slot;
    p.team = s.team;
    p.alive = s.alive;
    if (auto r = roster_.find(s.slot); r != roster_.end()) std::tie(p.name, p.steam_id) = r->second;
    if (p.name.empty()) p.name = "player " + std::to_string(s.slot);
    p.p = s.alive && sum > 0 ? raw[s.slot] / sum : 0;
    players_.push_back(std::move(p));
  }
}

// The switch the players' p call for, if any (see the rules in the header).
std::optional<CameraSwitch> Ao2Observer::choose(const std::vector<Seen>& seen,
                                                const Ao2Rules& rules, std::int64_t now) {
  Pace pace = pace_of(rules.pace);
  std::int64_t hold_ms = static_cast<std::int64_t>(std::llround(rules.death_hold_s * 1000));
  const Seen* watched = find_seen(seen, watched_);
  // The watched player's opponent is no candidate under the duel lock, so the camera does not flip
  // between the two. That holds even past kDuelMaxMs, which only ends the hold further down.
  int duel_foe = watched && watched->alive ? tracks_[watched_].duel_with : 0;
  const Ao2Player* best = nullptr;
  for (const auto& p : players_) {
    // A switch names its target by steam id, so a player without one cannot be chosen.
    if (!p.alive || p.steam_id.empty()) continue;
    if (rules.duel_lock && p.slot == duel_foe) continue;
    if (!best || p.p > best->p) best = &p;
  }
  if (!best) return std::nullopt;
  auto decide = [&](const char* reason) {
    return CameraSwitch{best->steam_id, best->name, best->p, now, reason};
  };
  // With nobody watched, or the watched slot missing from the tick, the cut comes at once: margin,
  // hold and confirm times apply only while the watched player lives.
  if (!watched_ || !watched) return decide(watched_ ? "gone" : "first");
  if (!watched->alive) {
    if (watched_died_at_ && now - watched_died_at_ < hold_ms) return std::nullopt;
    return decide("gone");
  }
  double watched_p = 0;
  for (const auto& p : players_)
    if (p.slot == watched_) watched_p = p.p;
  // Forgetting the candidate makes a rival who leads again later start his confirm time from zero.
  auto no_candidate = [&]() -> std::optional<CameraSwitch> {
    candidate_ = 0;
    return std::nullopt;
  };
  if (best->slot == watched_) return no_candidate();
  if (rules.sight_lock && sees_enemy(seen, *watched)) return no_candidate();
  if (rules.duel_lock && duel_foe && now - tracks_[watched_].duel_since < kDuelMaxMs)
    return no_candidate();
  if (best->p - watched_p < pace.margin) return no_candidate();
  if (candidate_ != best->slot) {
    candidate_ = best->slot;
    candidate_since_ = now;
  }
  // Waiting out the hold keeps the candidate, so both times run together. At the middle pace, with
  // a commit at 0 and a rival leading from 1400, the hold ends at 1600 but the switch comes at
  // 1700.
  if (now - watched_since_ < pace.hold_ms) return std::nullopt;
  if (now - candidate_since_ < pace.confirm_ms) return std::nullopt;
  return decide("lead");
}
// Finds the slot in the latest tick's players; if the id is not among them, watched_ stays 0 and
// the next choice reads "first". killer_ is kept, so the killer's score stays lowered after the
// camera has moved on.
void Ao2Observer::commit(const CameraSwitch& s) {
  watched_ = 0;
  for (const auto& p : players_)
    if (p.steam_id == s.steam_id) watched_ = p.slot;
  watched_since_ = s.at_ms;
  watched_died_at_ = 0;
  candidate_ = 0;
  log_.add(s);
}

// Leaves tracks, roster and killer as they are; the next choice then starts afresh as "first".
void Ao2Observer::release() {
  watched_ = 0;
  watched_died_at_ = 0;
  candidate_ = 0;
}

// Slots start at 1, so a watched_ of 0 matches no player and gives the empty name.
std::string Ao2Observer::watched_name() const {
  for (const auto& p : players_)
    if (p.slot == watched_) return p.name;
  return "";
}

}  // namespace tavrel
