// The statistics recorder fed by the game's state posts: the score by team, the rounds the
// posts decide, and a map's whole record when the script sends nothing.
#include <algorithm>

#include "serverkit/json_fields.hpp"
#include "stats/stats_recorder.hpp"
#include "stats/stats_recording.hpp"

namespace tavrel {

using namespace recording;

namespace {
// Another game client's posts are followed once the followed client has been silent this long
// (it posts many times a second while it plays).
constexpr std::int64_t kOtherClientAfterMs = 5000;
}  // namespace

// Whether a post belongs to the game followed. One game client posts one map at a time, so its
// own post of another map is the game moving on once a second one follows it; another
// client's posts (a second game at a LAN, a stale body) continue nothing and end nothing while
// the followed client posts, and are followed once they go on after it fell silent. The menu
// of the followed client is its own: the map it left may be taken up again.
bool StatsRecorder::follows(const GsiGame& g) {
  Stream s{g.provider_id, g.map_name};
  std::int64_t now = clock_();
  bool same_client = followed_ && s.provider == followed_->provider;
  bool again = apart_ && *apart_ == s;  // its body before was the latest one too
  if (!followed_ ||
      (same_client && (s.map == followed_->map || s.map.empty() || followed_->map.empty())) ||
      (again && (same_client || now - followed_ms_ >= kOtherClientAfterMs))) {
    followed_ = s;
    followed_ms_ = now;
    apart_.reset();
    return true;
  }
  apart_ = s;
  return false;
}

void StatsRecorder::on_gsi(const GsiGame& g) {
  if (!follows(g)) return;
  if (stale(g)) return;
  gsi_ = g;
  gsi_seen_ = true;
  // While the game is in the menu, a map it left may still be taken up again.
  if (!resumable_.empty() && !g.map_name.empty()) resume_or_close(g);
  if (MapRecord* m = live_map()) {
    // The script's events may be ahead of the posts by a round.
    if (g.round > live_->gsi_round && g.map_phase != "warmup") live_->gsi_round = g.round;
    if (live_->provider.empty()) live_->provider = g.provider_id;
    if (g.map_name != m->game_map) {
      // The game left the map: the menu (no map at all) or another map. From the menu it may
      // come back to it (a lost connection, the game started again), and the map goes on as
      // after a restart of the sidecar.
      bool final = final_pending_since_.has_value();
      std::string id = m->id;
      end_map(final ? "final" : "unfinished");
      if (!final && g.map_name.empty() && find(id)) resumable_.push_back(id);
    } else if (g.provider_id != live_->provider) {
      // Another client's game of the same map, followed once the map's own client fell silent.
      end_map("unfinished");
    } else if (g.map_phase == "warmup" || g.round < live_->gsi_round ||
               (live_->posted && !keeps_score_either_way(g, m->on_ct, *live_->posted))) {
      // A new match on the same map (its round count back at 0, or a team's score lower: its
      // first posts were missed): what was recorded stays as it was.
      end_map("unfinished");
    }
  }
  MapRecord* m = ensure_map(true);
  if (!m) return;
  m->phase = g.map_phase;
  int decided_before = last_decided(*m);
  follow_score(*m, g);
  int played = static_cast<int>(std::clamp<std::int64_t>(g.round, 0, 1000));
  if (!m->events) {
    follow_posts(g);
  } else {
    // The rounds the script did not tell the end of, or missed whole (while nobody recorded, or
    // its message lost), end as the posts' count and score say; the round the posts just ended
    // is left to the script to close.
    catch_up(*m, played, 0, false);
  }
  live_->resumed = false;
  take_totals(*m, g);
  if (g.map_phase == "gameover") {
    // The game's own word on who won: a team it names although the score does not make it
    // the winner ended the map without playing it out (the other team surrendered).
    int side = side_of(g.round_win_team);
    if (side && played <= decided_before) {
      std::string group = side == kSideCt ? m->on_ct : other_group(m->on_ct);
      auto s = score_by_group(g, m->on_ct);
      if (s[group] <= s[other_group(group)]) m->winner = group;
    }
    // The posts may tell before the script's events do: the last round's end is waited for
    // a few seconds.
    RoundRecord* r = current_round();
    if (!m->events || !r || !r->started() || r->end_t)
      end_map("final");
    else if (!final_pending_since_)
      final_pending_since_ = clock_();
    else if (clock_() - *final_pending_since_ > 5000)
      end_map("final");
    store_if_changed();
    return;
  }
  if (RoundRecord* r = current_round()) {
    apply_directory(*m, false);
    // The game's team names, where the server sets them, name the team on each side.
    for (auto [side, name] :
         {std::pair{kSideCt, &g.team_ct_name}, std::pair{kSideT, &g.team_t_name}}) {
      if (name->empty()) continue;
      for (auto& t : m->teams)
        if (m->team_side(*r, t.key) == side && m->match.is_null()) t.name = *name;
    }
  }
  store_if_changed();
}

// The game's score by team: the posts give it by side and the sides change at halftime, so a
// post is read with the groups on the sides they had or swapped, whichever keeps both teams'
// scores from going down; when both do, a player the post shows on a side tells, else the end
// of a halftime in which they did not change yet.
void StatsRecorder::follow_score(MapRecord& m, const GsiGame& g) {
  Live& L = *live_;
  L.on_ct_before = m.on_ct;
  if (L.posted) {
    auto fits = [&](const std::string& on_ct) { return keeps_score(g, on_ct, *L.posted); };
    std::string shown;  // the group on CT as the post's players show it
    for (const auto& [sid, p] : g.players) {
      auto info = m.players.find(sid);
      int side = side_of(p.team);
      if (info == m.players.end() || info->second.group.empty() || !side) continue;
      shown = side == kSideCt ? info->second.group : other_group(info->second.group);
      break;
    }
    std::string swapped = other_group(m.on_ct);
    // A halftime ended with the teams level and no player shown: they changed sides all the
    // same.
    bool half_over = L.sides_due && g.map_phase != "intermission" && shown.empty();
    if (fits(swapped) && (!fits(m.on_ct) || shown == swapped || half_over)) m.on_ct = swapped;
  }
  if (g.map_phase != "intermission") {
    L.in_halftime = L.sides_due = false;
  } else {
    if (!L.in_halftime) L.in_halftime = L.sides_due = true;
    if (m.on_ct != L.on_ct_before) L.sides_due = false;
  }
  L.posted = score_by_group(g, m.on_ct);
}

// A player the map's record first sees in a post already carries his totals of the map
// (`match_stats`): what they hold beyond what was recorded of him happened before, in the
// decided rounds he is not in, whose other figures are unknown. A player with nothing in them
// played no round before, as far as anyone can tell.
void StatsRecorder::take_totals(MapRecord& m, const GsiGame& g) {
  RoundRecord* in_play = current_round();
  for (const auto& [sid, p] : g.players) {
    auto info = m.players.find(sid);
    if (!p.kills || !p.assists || !p.deaths || info == m.players.end() ||
        !live_->totals_taken.insert(sid).second)
      continue;
    Live::Counts recorded;
    int missed = 0;
    for (const auto& r : m.rounds) {
      auto rp = r.players.find(sid);
      if (rp != r.players.end()) {
        recorded.k += rp->second.k, recorded.a += rp->second.a, recorded.d += rp->second.d;
      } else if (r.decided() && &r != in_play) {
        ++missed;
      }
    }
    auto beyond = [](std::int64_t total, std::int64_t seen) {
      return static_cast<int>(std::clamp<std::int64_t>(total - seen, 0, 10000));
    };
    StatsPlayerInfo& who = info->second;
    who.before_k = beyond(*p.kills, recorded.k);
    who.before_a = beyond(*p.assists, recorded.a);
    who.before_d = std::min(beyond(*p.deaths, recorded.d), missed);
    bool played = missed > 0 && (who.before_k || who.before_a || who.before_d);
    if (!played) who.before_k = who.before_a = who.before_d = 0;  // the record has all of it
    who.before_rounds = played ? missed : 0;
    if (played) changed_ = true;
  }
}

// Rounds each group won by the posts' score that the record does not have yet.
std::map<std::string, int> StatsRecorder::pending(const MapRecord& m) const {
  std::map<std::string, int> out{{"a", 0}, {"b", 0}};
  if (!live_ || !live_->posted) return out;
  auto won = m.group_wins();
  for (const char* g : {"a", "b"})
    out[g] = static_cast<int>(std::clamp<std::int64_t>((*live_->posted)[g] - won[g], -1000, 1000));
  return out;
}

// A round's end: by its winning side (the script, an "over" post) or its winning group (the
// score); the other is taken from the round's players, else from the sides the groups had.
void StatsRecorder::decide(MapRecord& m, RoundRecord& r, int side, std::string group) {
  for (const auto& [sid, rp] : r.players) {
    auto info = m.players.find(sid);
    if (!rp.side || info == m.players.end() || info->second.group.empty()) continue;
    const std::string& mine = info->second.group;
    if (group.empty()) group = rp.side == side ? mine : other_group(mine);
    if (!side) side = mine == group ? rp.side : kSideT + kSideCt - rp.side;
    break;
  }
  const std::string& on_ct = live_->on_ct_before;
  if (group.empty()) group = side == kSideCt ? on_ct : other_group(on_ct);
  if (!side && r.started()) side = group == on_ct ? kSideCt : kSideT;
  r.winner = side;
  r.won = group;
  changed_ = true;
}

// The group the score gives a round that ended: the one with a round not yet recorded.
bool StatsRecorder::decide_from_score(MapRecord& m, RoundRecord& r,
                                      std::map<std::string, int>& pending) {
  std::string g = pending["a"] >= pending["b"] ? "a" : "b";
  if (pending[g] <= 0) return false;  // nobody won it
  --pending[g];
  decide(m, r, 0, g);
  return true;
}

// The rounds up to `upto` that the posts count as played and the record lacks: those recorded
// without a winner are decided by the score, the round in play closed (`close_last` false:
// only when it is before `upto`), every later one is a round whose details are unknown.
// `reserve_side`: the side whose latest point is the next round's.
void StatsRecorder::catch_up(MapRecord& m, int upto, int reserve_side, bool close_last) {
  auto pend = pending(m);
  if (reserve_side) --pend[reserve_side == kSideCt ? m.on_ct : other_group(m.on_ct)];
  for (auto& r : m.rounds)
    if (r.n <= upto && !r.decided()) decide_from_score(m, r, pend);
  if (RoundRecord* r = current_round(); r && (r->n < upto || (close_last && r->n == upto)))
    close_round(*r);
  // A spectator's posts name the winner of every round so far.
  auto posted_wins = round_wins_by_group(gsi_, m.on_ct);
  for (int n = m.rounds.empty() ? 1 : m.rounds.back().n + 1; n <= upto; ++n) {
    RoundRecord unknown;
    unknown.n = n;
    unknown.live = false;
    std::string g = pend["a"] >= pend["b"] ? "a" : "b";
    if (posted_wins && posted_wins->count(n) && pend[posted_wins->at(n)] > 0) {
      g = posted_wins->at(n);
      unknown.winner = side_of(gsi_.round_wins.at(n));
    }
    if (pend[g] <= 0) continue;  // a round nobody won leaves nothing
    --pend[g];
    unknown.won = g;
    m.rounds.push_back(std::move(unknown));
    changed_ = true;
  }
}

// Rounds and figures from the posts alone: the round in play is the count of rounds played
// plus one until the post says it is over. It ends at that post, or when the count goes past
// it, with the winner the post names or the team whose score went up. Each player's kills,
// assists and deaths in a round are what his match figures grew by since it began.
void StatsRecorder::follow_posts(const GsiGame& g) {
  MapRecord* m = live_map();
  Live& L = *live_;
  bool over = g.round_phase == "over";
  int n = static_cast<int>(std::clamp<std::int64_t>(g.round, 0, 1000)) + (over ? 0 : 1);
  if (n < 1) return;
  RoundRecord* r = current_round();
  // A freeze time has nothing of its own yet: what its post shows new happened in the round
  // before (a death the posts had not shown by then).
  if (r && r->n < n && g.round_phase == "freezetime") count_posted_players(*r, g, true);
  if (r && r->n > n) {
    // A late "over" post of a round already behind: it tells that round's winner, and the
    // round in play goes on.
    if (over)
      for (auto& done : m->rounds)
        if (done.n == n && !done.decided()) decide_posted(*m, done, g);
    return;
  }
  catch_up(*m, n - 1, over ? side_of(g.round_win_team) : 0);
  r = current_round();
  if (r && r->n != n) {
    close_round(*r);
    r = nullptr;
  }
  if (!r) {
    if (!m->rounds.empty() && m->rounds.back().n >= n) return;  // that round was closed already
    RoundRecord fresh;
    fresh.n = n;
    m->rounds.push_back(std::move(fresh));
    L.new_round();
    L.round_start = L.last_counts;
    r = &m->rounds.back();
  }
  if (!r->t0 && (over || g.round_phase == "live")) {
    r->t0 = 0;  // no game time in the posts
    for (auto& [sid, rp] : r->players) rp.survived = 1;
  }
  count_posted_players(*r, g, false);
  if (over && !r->decided()) {
    decide_posted(*m, *r, g);
    if (r->decided()) r->end_t = 0;
  }
}

// A round an "over" post ends: won by the side it names, else by the score.
void StatsRecorder::decide_posted(MapRecord& m, RoundRecord& r, const GsiGame& g) {
  if (int side = side_of(g.round_win_team)) {
    decide(m, r, side, "");
  } else {
    auto pend = pending(m);
    decide_from_score(m, r, pend);
  }
}

// `round_before`: the post is the next round's freeze time, and what it adds belongs to `r`,
// the round before; only those already in it count, with the side they had.
void StatsRecorder::count_posted_players(RoundRecord& r, const GsiGame& g, bool round_before) {
  Live& L = *live_;
  for (const auto& [sid, p] : g.players) {
    int side = side_of(p.team);
    if (!side || !p.kills || !p.assists || !p.deaths) continue;
    if (round_before && !r.players.count(sid)) continue;
    if (!round_before) see_player(sid, side, p.name);
    Live::Counts now{*p.kills, *p.assists, *p.deaths};
    auto start = L.round_start.find(sid);
    if (start == L.round_start.end()) {
      // First seen in this round: the kills of his round so far are his, and so is his death
      // when he is down.
      bool down = r.started() && p.health && *p.health <= 0;
      start = L.round_start
                  .emplace(sid, Live::Counts{now.k - p.round_kills.value_or(0), now.a,
                                             now.d - (down ? 1 : 0)})
                  .first;
    }
    L.last_counts[sid] = now;
    RoundPlayer& rp = player(r, sid);
    if (!round_before) rp.side = side;
    auto grew = [](std::int64_t to, std::int64_t from, std::int64_t most) {
      return static_cast<int>(std::clamp<std::int64_t>(to - from, 0, most));
    };
    rp.k = grew(now.k, start->second.k, 10);
    rp.a = grew(now.a, start->second.a, 10);
    rp.d = grew(now.d, start->second.d, 1);
    if (!round_before)
      rp.hsk = std::min(
          rp.k, static_cast<int>(std::clamp<std::int64_t>(p.round_killhs.value_or(0), 0, 10)));
    // He survived the round unless the posts show him die in it.
    if (r.started()) rp.survived = rp.d == 0 ? 1 : 0;
  }
}

}  // namespace tavrel
