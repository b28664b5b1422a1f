// What the statistics recorder follows while a map is recorded, beside the record itself, and
// the small readings of the game's words its files share. Only the recorder's own files
// (stats_recorder.cpp, stats_posts.cpp, stats_script_events.cpp, stats_reader_ticks.cpp)
// include it.
#pragma once

#include <algorithm>
#include <cmath>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "stats/stats_recorder.hpp"

namespace tavrel {

// What is followed while a map is recorded, beside the record itself.
struct StatsRecorder::Live {
  std::string map_id;
  std::string provider;                 // the game client whose posts make the map; empty until one
  bool series_tied = false;             // its teams are those of a map before it in the session
  std::set<std::string> totals_taken;   // players whose match totals before were taken
  double now = 0;                       // the latest game time seen
  std::map<int, std::string> slot_sid;  // controller slot -> SteamID
  std::map<std::string, int> side;      // the side last seen
  std::map<std::string, std::vector<int>> pos;  // the position last seen
  std::map<std::string, std::deque<std::pair<double, double>>>
      flash;  // reader: time, flash duration
  struct Track {
    int by = 0;
    std::vector<int> points;
  };
  std::map<int, Track> grenades;  // reader: grenades in flight by entity index
  std::int64_t gsi_round = 0;     // the highest round count the posts gave for the map
  // The game's score by group as the posts gave it; none until the map's first post.
  std::optional<std::map<std::string, std::int64_t>> posted;
  std::string on_ct_before = "a";  // the group on CT before the latest post
  bool in_halftime = false;
  bool sides_due = false;  // in a halftime in which the teams have not changed sides yet
  bool resumed = false;    // taken up again after a restart, until its first post
  struct Counts {
    std::int64_t k = 0, a = 0, d = 0;
  };
  // Without the script's events (the map's `events` false) rounds and figures come from the
  // posts alone.
  std::map<std::string, Counts>
      round_start;  // posts: each player's match figures as the round began
  std::map<std::string, Counts> last_counts;  // posts: as the latest post gave them

  // The round in play.
  std::map<std::string, bool> alive;
  std::map<std::string, int> hp;
  bool first_kill = false;
  struct Death {
    double t;
    std::string victim, killer;
    bool traded = false;
  };
  std::vector<Death> deaths;
  struct Blind {
    std::string flasher;
    double until;
  };
  std::map<std::string, std::vector<Blind>> blinds;  // by victim
  struct PendingBlind {
    std::string victim, flasher;
    double t;
  };
  std::vector<PendingBlind> pending_blinds;
  std::map<std::string, int> sample_slot;
  std::map<std::string, std::vector<int>> walked_from;
  struct Burst {
    double start = -1e9, last = -1e9;
    bool hit = false;
  };
  std::map<std::string, Burst> bursts;
  std::map<std::pair<std::string, std::string>, double> seen_at;  // (viewer, target)
  std::set<std::pair<std::string, std::string>> reacted;
  std::map<std::string, int> money;
  std::map<std::string, std::vector<std::string>> inventory;  // reader, while alive
  struct Loss {
    std::string sid, weapon;
    double t;
  };
  std::vector<Loss> losses;
  struct OpenNade {
    std::size_t index;
    std::string thrower, kind;
  };
  std::vector<OpenNade> open_nades;
  std::set<std::string> last_marked;

  void new_round() {
    grenades.clear();
    alive.clear();
    hp.clear();
    first_kill = false;
    deaths.clear();
    blinds.clear();
    pending_blinds.clear();
    sample_slot.clear();
    walked_from.clear();
    bursts.clear();
    seen_at.clear();
    reacted.clear();
    money.clear();
    inventory.clear();
    losses.clear();
    open_nades.clear();
    last_marked.clear();
  }
  std::string sid(const Json& slot) const {
    if (!slot.is_number()) return "";
    double v = slot.get<double>();
    if (v < 0 || v >= 0xffff) return "";
    auto it = slot_sid.find(static_cast<int>(v) + 1);
    return it == slot_sid.end() ? "" : it->second;
  }
  double flash_at(const std::string& victim, double t) const {
    auto it = flash.find(victim);
    if (it == flash.end()) return 0;
    double best = 0;
    for (const auto& [when, fl] : it->second)
      if (when >= t - 0.15 && when <= t + 0.3) best = std::max(best, fl);
    return best;
  }
};

namespace recording {

inline std::string short_weapon(std::string_view w) {
  if (w.substr(0, 7) == "weapon_") w.remove_prefix(7);
  return std::string(w);
}

inline bool is_grenade(const std::string& w) {
  return w == "hegrenade" || w == "flashbang" || w == "smokegrenade" || w == "molotov" ||
         w == "incgrenade" || w == "decoy" || w == "inferno";
}
// Weapons whose shots count for the first-shot figure and whose hand-overs count as drops.
inline bool is_gun(const std::string& weapon) {
  std::string w = short_weapon(weapon);
  if (w.empty() || is_grenade(w) || w == "c4" || w == "taser") return false;
  if (w.rfind("knife", 0) == 0 || w == "bayonet" || w.find("knife") != std::string::npos)
    return false;
  return true;
}

inline std::optional<std::vector<int>> pos_of(const Json& j) {
  if (!j.is_array() || j.size() < 3) return std::nullopt;
  std::vector<int> out;
  for (int i = 0; i < 3; ++i) {
    if (!j[i].is_number()) return std::nullopt;
    double v = j[i].get<double>();
    if (!(v >= -1e6 && v <= 1e6)) return std::nullopt;  // the game's world is far smaller
    out.push_back(static_cast<int>(std::lround(v)));
  }
  return out;
}

inline int side_of(const std::string& team) {
  return team == "CT" ? kSideCt : team == "T" ? kSideT : 0;
}

using GroupScore = std::map<std::string, std::int64_t>;
// A post's score by group, read with `on_ct` the group on the CT side.
inline GroupScore score_by_group(const GsiGame& g, const std::string& on_ct) {
  return {{on_ct, g.score_ct}, {other_group(on_ct), g.score_t}};
}
// Whether the post, so read, leaves no group with fewer rounds than `least`.
inline bool keeps_score(const GsiGame& g, const std::string& on_ct, GroupScore least) {
  auto s = score_by_group(g, on_ct);
  return s["a"] >= least["a"] && s["b"] >= least["b"];
}
inline bool keeps_score_either_way(const GsiGame& g, const std::string& on_ct,
                                   const GroupScore& least) {
  return keeps_score(g, on_ct, least) || keeps_score(g, other_group(on_ct), least);
}

// The side changes before round `n` (from 1) of a match whose halves have `half` rounds and
// whose overtime halves have 3, the teams changing sides as each overtime begins when
// `overtime_swaps`.
inline int side_changes(int n, int half, bool overtime_swaps) {
  if (n <= 2 * half) return (n - 1) / half;
  int k = n - 2 * half - 1, block = k / 6;
  int at_start = overtime_swaps ? 1 : 0;
  return 1 + block * (at_start + 1) + at_start + (k % 6 >= 3 ? 1 : 0);
}

// The group that won each round the post's `round_wins` names (every round it counts as
// played must be there), reading the sides with the halves of a match of 24, 30 or 16 rounds
// and with both kinds of overtime, whichever gives the post's own score; none when no reading
// does. `on_ct`: the group on CT at the post.
inline std::optional<std::map<int, std::string>> round_wins_by_group(const GsiGame& g,
                                                                     const std::string& on_ct) {
  int played = static_cast<int>(std::clamp<std::int64_t>(g.round, 0, 1000));
  if (played == 0 || static_cast<int>(g.round_wins.size()) < played) return std::nullopt;
  for (int n = 1; n <= played; ++n)
    if (!g.round_wins.count(n)) return std::nullopt;
  // The round whose sides the post shows: the one in play, or the one just over.
  int shown = g.round_phase == "over" || g.map_phase == "intermission" ? played : played + 1;
  auto want = score_by_group(g, on_ct);
  for (int half : {12, 15, 8})
    for (bool overtime_swaps : {false, true}) {
      std::map<int, std::string> out;
      GroupScore tally{{"a", 0}, {"b", 0}};
      int now = side_changes(shown, half, overtime_swaps) % 2;
      for (int n = 1; n <= played; ++n) {
        bool same_sides = side_changes(n, half, overtime_swaps) % 2 == now;
        bool ct = g.round_wins.at(n) == "CT";
        std::string group = ct == same_sides ? on_ct : other_group(on_ct);
        ++tally[group];
        out[n] = group;
      }
      if (tally == want) return out;
    }
  return std::nullopt;
}

// The highest round of the map that is decided, 0 for none.
inline int last_decided(const MapRecord& m) {
  int n = 0;
  for (const auto& r : m.rounds)
    if (r.decided()) n = std::max(n, r.n);
  return n;
}

}  // namespace recording
}  // namespace tavrel
