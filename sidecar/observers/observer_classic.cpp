/*
 * Turns each game-state post into at most one camera decision. observe() reads the players with
 * gsi_players(), compares them with the tracks kept from earlier posts to date fights and kills,
 * scores the living and tests the best against the watched player. It only proposes: until the
 * caller passes the switch to commit(), later posts still decide against the old watched player.
 * Tracks outlive release(), which drops just the watched player and the candidate.
 */
#include "observers/observer_classic.hpp"
#include "serverkit/json_fields.hpp"

#include <algorithm>

namespace tavrel {

using Json = mokrel::Json;

namespace {
constexpr std::int64_t kFightMs = 1500;
constexpr std::int64_t kKillMs = 2000;

}  // namespace

ClassicTuning ClassicTuning::from_json(const Json& a) {
  ClassicTuning t;
  if (!a.is_object()) return t;
  // Held within the ranges the screen offers, a little wider.
  t.switch_margin = serverkit::clamped_number(a, "switchMargin", t.switch_margin, 0, 1);
  t.min_hold_ms = static_cast<std::int64_t>(
      serverkit::clamped_number(a, "minHoldMs", double(t.min_hold_ms), 0, 600000));
  // At least 1, since the first post with a lead already counts as one.
  t.confirm_frames = static_cast<int>(
      serverkit::clamped_number(a, "switchConfirmFrames", t.confirm_frames, 1, 1000));
  t.hold_override = serverkit::clamped_number(a, "holdOverrideProbability", t.hold_override, 0, 1);
  t.combat_lock_ms = static_cast<std::int64_t>(
      serverkit::clamped_number(a, "combatLockMs", double(t.combat_lock_ms), 0, 600000));
  // The lower bound of 1 keeps observe() from dividing by zero.
  t.duel_distance =
      serverkit::clamped_number(a, "duelDistanceThreshold", t.duel_distance, 1, 100000);
  return t;
}

std::vector<GsiPlayer> gsi_players(const Json& post) {
  std::vector<GsiPlayer> out;
  auto all = post.find("allplayers");
  if (all == post.end() || !all->is_object()) return out;
  for (auto it = all->begin(); it != all->end(); ++it) {
    const Json& p = *it;
    if (!p.is_object()) continue;
    GsiPlayer g;
    g.steam_id = it.key();
    g.name = serverkit::text_field(p, "name");
    g.team = serverkit::text_field(p, "team");
    // Without a state object health stays 0, so observe() treats the player as dead.
    if (auto s = p.find("state"); s != p.end() && s->is_object()) {
      g.health = serverkit::clamped_int(*s, "health", 0);
      g.round_kills = serverkit::clamped_int(*s, "round_kills", 0);
      g.round_damage = serverkit::clamped_int(*s, "round_totaldmg", 0);
    }
    if (auto pos = p.find("position"); pos != p.end() && pos->is_string())
      g.pos = parse_triple(pos->get<std::string>());
    out.push_back(std::move(g));
  }
  return out;
}

std::optional<CameraSwitch> ClassicObserver::observe(const Json& post, const ClassicTuning& t,
                                                     std::int64_t now) {
  auto players = gsi_players(post);
  // What changed since the last post: damage taken or dealt, kills.
  for (const auto& p : players) {
    Track& tr = tracks_[p.steam_id];
    // The -1 a track starts with means nothing to compare yet, so a player's first post only
    // records. Health going up or round counters falling back to 0 is no fight either.
    if (tr.health >= 0 && p.health < tr.health && p.health >= 0) tr.fight_at = now;
    if (tr.round_damage >= 0 && p.round_damage > tr.round_damage) tr.fight_at = now;
    if (tr.round_kills >= 0 && p.round_kills > tr.round_kills) tr.kill_at = now;
    tr.health = p.health;
    tr.round_kills = p.round_kills;
    tr.round_damage = p.round_damage;
  }
  double w_base = model_ ? model_->weight("base", 0.05) : 0.05;
  double w_duel = model_ ? model_->weight("duel", 0.5) : 0.5;
  double w_fight = model_ ? model_->weight("fight", 0.3) : 0.3;
  double w_kill = model_ ? model_->weight("kill", 0.9) : 0.9;

  scores_.clear();
  const GsiPlayer* best = nullptr;
  const GsiPlayer* watched = nullptr;
  for (const auto& p : players) {
    if (p.health <= 0) continue;
    double duel = 0;
    if (p.pos) {
      for (const auto& e : players) {
        // The team test also skips the player himself.
        if (e.health <= 0 || e.team == p.team || !e.pos) continue;
        double d = distance(*p.pos, *e.pos);
        if (d < t.duel_distance) duel = std::max(duel, 1 - d / t.duel_distance);
      }
    }
    const Track& tr = tracks_[p.steam_id];
    // With default weights and an enemy 200 u away of 800, duel is 0.75 and the score 0.05 + 0.375
    // = 0.425; a recent fight makes it 0.725, and a kill on top is capped at 1.
    double s = w_base + w_duel * duel + (now - tr.fight_at <= kFightMs ? w_fight : 0) +
               (now - tr.kill_at <= kKillMs ? w_kill : 0);
    s = std::clamp(s, 0.0, 1.0);
    scores_[p.steam_id] = s;
    if (!best || s > scores_[best->steam_id]) best = &p;
    if (p.steam_id == watched_) watched = &p;
  }
  if (!best) return std::nullopt;
  double best_s = scores_[best->steam_id];
  auto decide = [&](const char* reason) {
    return CameraSwitch{best->steam_id, best->name, best_s, now, reason};
  };
  // Only living players can set watched, so null covers nobody watched, dead and missing from the
  // post.
  if (!watched) return decide(watched_.empty() ? "first" : "gone");
  if (best == watched) {
    candidate_.clear();
    candidate_frames_ = 0;
    return std::nullopt;
  }
  // Losing the margin once restarts the confirmation: 0.725 against 0.65 leads by 0.075, under
  // 0.12.
  if (best_s - scores_[watched_] < t.switch_margin) {
    candidate_.clear();
    candidate_frames_ = 0;
    return std::nullopt;
  }
  // Counted before the hold and combat checks, so posts confirm a candidate while those still
  // block the cut.
  if (candidate_ == best->steam_id) {
    ++candidate_frames_;
  } else {
    candidate_ = best->steam_id;
    candidate_frames_ = 1;
  }
  // Skips hold, combat lock and confirmation, but the margin above must still be met.
  if (t.hold_override < 1 && best_s >= t.hold_override) return decide("override");
  if (now - watched_since_ < t.min_hold_ms) return std::nullopt;
  if (now - tracks_[watched_].fight_at < t.combat_lock_ms) return std::nullopt;
  if (candidate_frames_ < t.confirm_frames) return std::nullopt;
  return decide("lead");
}

void ClassicObserver::commit(const CameraSwitch& s) {
  watched_ = s.steam_id;
  watched_since_ = s.at_ms;
  candidate_.clear();
  candidate_frames_ = 0;
  log_.add(s);
}

void ClassicObserver::release() {
  watched_.clear();
  candidate_.clear();
  candidate_frames_ = 0;
}

}  // namespace tavrel
