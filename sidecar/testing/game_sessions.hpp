// Game sessions made up for the statistics' tests and posted as the game posts them: a
// spectator's bodies (`allplayers` with every player's match totals, `round_wins`, observer
// slots) or a player's own (his `player` node only), round by round from the freeze time to the
// round's end, halves and overtime halves with the teams changing sides, the series' maps won,
// and what a session does besides: surrenders, restarts, a player who drops and a bot in his
// place, two or three maps of a series with or without the menu between, bodies of another
// game client and map in the middle, and a sidecar that first hears of a map in its middle.
// Beside the bodies it says what was played, for the tests to hold the record against.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/json.hpp"
#include "testing/tavrel_test_support.hpp"

namespace tavrel::testing {

// The choices a session is made of. `coins` are the random draws (who wins a round, who kills
// whom), taken in order and over again when they run out.
struct SessionPlan {
  bool spectator = true;        // a spectator's posts, else a player's own game
  int half = 12;                // rounds of a half (12, or 8 for a short match)
  bool overtime_swaps = false;  // the teams change sides as each overtime begins
  int maps = 1;                 // maps of the series: 1 (no series), 2 or 3 (best of three)
  bool first_team_wins = true;  // the series (or the single map), for the first roster
  bool menu_between = false;    // the game goes to the menu between maps
  int first_seen_round = 0;     // the first map's posts reach the recorder from this round on
  int stray_after = 0;          // bodies of another client and map after every n-th post; 0 none
  int surrender_map = -1, surrender_round = 0;  // the losing team gives up as this round begins
  int restart_map = -1, restart_round = 0;      // the game restarts the map after this round
  int drop_map = -1, drop_round = 0;  // a player drops for three rounds, a bot in his place
  std::vector<bool> coins = {true, false, true, true, false};
};

struct PostedTotals {
  int k = 0, a = 0, d = 0;
};

// What a map of the session was, as its record must show it.
struct PlayedMap {
  std::string map;     // "mirage"
  std::string status;  // final or unfinished
  int rounds = 0;
  std::array<int, 2> won{};  // rounds won by each roster
  int winner = -1;           // the roster that won a final map
  std::string sides;         // the side that won each round: C or T
  // Every player's match totals in the map's last post the recorder received.
  std::map<std::string, PostedTotals> totals;
};

struct PlayedSession {
  struct Body {
    std::string text;
    std::int64_t after_ms;  // time since the body before
  };
  std::vector<Body> bodies;
  std::vector<PlayedMap> maps;
  std::array<std::vector<std::string>, 2> rosters;  // Steam IDs; the own game's player first
};

namespace sessions {

using Json = mokrel::Json;

inline const char* const kMaps[] = {"de_mirage", "de_inferno", "de_nuke"};
inline constexpr char kClient[] = "76561198000000001";
inline constexpr char kOtherClient[] = "76561198000000999";

class Maker {
 public:
  explicit Maker(const SessionPlan& plan) : p_(plan) {
    for (int t = 0; t < 2; ++t)
      for (int i = 0; i < 5; ++i)
        s_.rosters[t].push_back(std::to_string(76561198000000100 + t * 100 + i));
  }

  PlayedSession make() {
    int series[2] = {0, 0};
    for (int i = 0; i < p_.maps; ++i) {
      map_ = i;
      int want = map_winner(i);
      auto rounds = outcomes(want);
      bool surrender = p_.surrender_map == i && p_.surrender_round >= 2 &&
                       p_.surrender_round < static_cast<int>(rounds.size());
      if (p_.restart_map == i && p_.restart_round >= 1 &&
          p_.restart_round < static_cast<int>(rounds.size())) {
        play_map(i, std::vector<int>(rounds.begin(), rounds.begin() + p_.restart_round), series,
                 Ending::restart, want);
      }
      if (surrender) rounds.resize(p_.surrender_round);
      play_map(i, rounds, series, surrender ? Ending::surrender : Ending::gameover, want);
      ++series[want];
      if (i + 1 < p_.maps && p_.menu_between) menu();
    }
    return std::move(s_);
  }

 private:
  enum class Ending { gameover, surrender, restart };

  bool coin() {
    bool c = p_.coins.empty() ? false : p_.coins[coin_ % p_.coins.size()];
    ++coin_;
    return c;
  }
  int pick(int n) {  // 0..n-1 from three coins
    int v = (coin() ? 4 : 0) + (coin() ? 2 : 0) + (coin() ? 1 : 0);
    return v % n;
  }

  // The roster that wins map i: the series' winner takes the last map, and of three maps the
  // first two go one each.
  int map_winner(int i) const {
    int champion = p_.first_team_wins ? 0 : 1;
    if (p_.maps == 3 && i < 2) return i == 0 ? 1 - champion : champion;
    return champion;
  }

  // Round winners by roster until the match is decided (overtime halves of three when the
  // halves end level), with the rosters swapped throughout when the other one came out ahead.
  std::vector<int> outcomes(int want) {
    std::vector<int> out;
    int won[2] = {0, 0};
    for (;;) {
      // Coins that keep the teams level forever give the third overtime to the first roster.
      int r = coin() || out.size() >= static_cast<std::size_t>(2 * p_.half + 12) ? 0 : 1;
      out.push_back(r);
      ++won[r];
      int n = won[0] + won[1];
      if (n <= 2 * p_.half) {
        if (won[r] == p_.half + 1) break;
        continue;
      }
      int block = (n - 2 * p_.half - 1) / 6;
      if (won[r] == p_.half + 3 * block + 4) break;
    }
    if (out.empty() || won[want] < won[1 - want])
      for (auto& r : out) r = 1 - r;
    return out;
  }

  int side_changes(int n) const {
    if (n <= 2 * p_.half) return (n - 1) / p_.half;
    int k = n - 2 * p_.half - 1, block = k / 6;
    int at_start = p_.overtime_swaps ? 1 : 0;
    return 1 + block * (at_start + 1) + at_start + (k % 6 >= 3 ? 1 : 0);
  }
  // The roster on CT in round n of map i.
  int ct_roster(int i, int n) const { return (i + side_changes(n)) % 2; }

  void emit(const Json& j, std::int64_t after_ms = 1000) {
    if (seen_) s_.bodies.push_back({j.dump(), after_ms});
    ++posts_;
    if (seen_ && p_.stray_after > 0 && posts_ % p_.stray_after == 0) stray();
  }
  void stray() {
    Json j = base(kOtherClient);
    j["map"] = {{"mode", "competitive"},
                {"name", "de_vertigo"},
                {"phase", "live"},
                {"round", 3 + pick(5)},
                {"team_ct", {{"score", pick(4)}}},
                {"team_t", {{"score", 3 + pick(4)}}}};
    j["round"] = {{"phase", "live"}};
    j["player"] = {{"steamid", kOtherClient},
                   {"name", "stranger"},
                   {"team", "T"},
                   {"state", {{"health", 100}, {"round_kills", 0}}},
                   {"match_stats", {{"kills", 7}, {"assists", 1}, {"deaths", 2}}}};
    j["auth"] = {{"token", kFixtureToken}};
    int run = 1 + (coin() ? 1 : 0);
    for (int i = 0; i < run; ++i) s_.bodies.push_back({j.dump(), 1000});
  }
  static Json base(const std::string& client) {
    Json j;
    j["provider"] = {{"name", "Counter-Strike: Global Offensive"},
                     {"appid", 730},
                     {"version", 14108},
                     {"steamid", client},
                     {"timestamp", 1759002280}};
    return j;
  }
  Json post(const std::string& map, const std::string& phase, int round,
            const std::string& round_phase, const std::string& win, int n) {
    Json j = base(kClient);
    int ct = ct_roster(map_, std::max(1, n));
    Json m = {{"mode", "competitive"}, {"name", map}, {"phase", phase}, {"round", round}};
    m["team_ct"] = {{"score", score_[ct]}, {"matches_won_this_series", series_[ct]}};
    m["team_t"] = {{"score", score_[1 - ct]}, {"matches_won_this_series", series_[1 - ct]}};
    m["num_matches_to_win_series"] = p_.maps > 1 ? 2 : 0;
    if (p_.spectator && !wins_.empty()) m["round_wins"] = wins_;
    j["map"] = m;
    if (phase != "warmup") {
      j["round"] = {{"phase", round_phase}};
      if (!win.empty()) j["round"]["win_team"] = win;
    }
    auto node = [&](const std::string& sid, int slot) {
      int roster =
          std::find(s_.rosters[0].begin(), s_.rosters[0].end(), sid) != s_.rosters[0].end() ? 0 : 1;
      if (sid == bot_) roster = 0;
      const PostedTotals& t = totals_[sid];
      return Json{{"name", "p" + sid.substr(sid.size() - 3)},
                  {"observer_slot", slot},
                  {"team", roster == ct ? "CT" : "T"},
                  {"state",
                   {{"health", dead_.count(sid) ? 0 : 100},
                    {"round_kills", round_kills_[sid]},
                    {"round_killhs", 0}}},
                  {"match_stats",
                   {{"kills", t.k}, {"assists", t.a}, {"deaths", t.d}, {"mvps", 0}, {"score", 0}}}};
    };
    if (p_.spectator) {
      j["player"] = {{"steamid", kClient}, {"name", "observer"},
                     {"team", "CT"},       {"activity", "playing"},
                     {"observer_slot", 1}, {"spectarget", s_.rosters[0][0]}};
      Json all = Json::object();
      int slot = 1;
      for (const auto& sid : present()) all[sid] = node(sid, slot++ % 10);
      j["allplayers"] = all;
    } else {
      Json me = node(s_.rosters[0][0], 0);
      me["steamid"] = s_.rosters[0][0];
      me["activity"] = "playing";
      j["player"] = me;
    }
    j["auth"] = {{"token", kFixtureToken}};
    return j;
  }
  std::vector<std::string> present() const {
    std::vector<std::string> out;
    for (int t = 0; t < 2; ++t)
      for (const auto& sid : s_.rosters[t])
        if (sid != dropped_) out.push_back(sid);
    if (!bot_.empty()) out.push_back(bot_);
    return out;
  }
  std::vector<std::string> team_now(int roster) const {
    std::vector<std::string> out;
    for (const auto& sid : s_.rosters[roster])
      if (sid != dropped_) out.push_back(sid);
    if (roster == 0 && !bot_.empty()) out.push_back(bot_);
    return out;
  }

  // One death of the losing or the winning roster, with its killer and maybe an assist.
  void kill(int victims) {
    auto dying = team_now(victims), killers = team_now(1 - victims);
    std::vector<std::string> alive_dying, alive_killers;
    for (const auto& s : dying)
      if (!dead_.count(s)) alive_dying.push_back(s);
    for (const auto& s : killers)
      if (!dead_.count(s)) alive_killers.push_back(s);
    if (alive_dying.empty() || alive_killers.empty()) return;
    const auto& v = alive_dying[pick(static_cast<int>(alive_dying.size()))];
    const auto& k = alive_killers[pick(static_cast<int>(alive_killers.size()))];
    dead_.insert(v);
    ++totals_[v].d;
    ++totals_[k].k;
    ++round_kills_[k];
    if (coin() && alive_killers.size() > 1)
      ++totals_[alive_killers[0] == k ? alive_killers[1] : alive_killers[0]].a;
  }

  void play_map(int i, const std::vector<int>& rounds, int series[2], Ending ending, int want) {
    std::string map = kMaps[i % 3];
    score_[0] = score_[1] = 0;
    series_[0] = series[0], series_[1] = series[1];
    wins_ = Json::object();
    totals_.clear();
    PlayedMap played;
    played.map = map.substr(3);
    int count = static_cast<int>(rounds.size());
    // The recorder first hears of the session's first map in its middle (in its last round
    // at the latest).
    int first_seen = first_call_ ? std::min(p_.first_seen_round, count - 1) : 0;
    first_call_ = false;
    seen_ = first_seen <= 0;
    // A restart begins again at round 0 without a warm-up.
    if (!restarted_)
      for (int w = 0; w < 2; ++w) emit(post(map, "warmup", 0, "", "", 1));
    restarted_ = ending == Ending::restart;
    for (int n = 1; n <= count; ++n) {
      if (!seen_ && n > first_seen) seen_ = true;
      if (p_.drop_map == i && n == p_.drop_round) {
        dropped_ = s_.rosters[0][4];
        bot_ = "90000000000000001";
      }
      if (p_.drop_map == i && n == p_.drop_round + 3) dropped_.clear(), bot_.clear();
      dead_.clear();
      round_kills_.clear();
      emit(post(map, "live", n - 1, "freezetime", "", n));
      if (ending == Ending::surrender && n == count) {
        // The losing roster gives up as the round begins: the game ends it undecided.
        int ct = ct_roster(i, n);
        Json over = post(map, "gameover", n - 1, "over", want == ct ? "CT" : "T", n);
        emit(over);
        played.rounds = n - 1;
        played.status = "final";
        played.winner = want;
        played.won = {score_[0], score_[1]};
        played.totals = seen_totals();
        s_.maps.push_back(played);
        seen_ = true;
        return;
      }
      emit(post(map, "live", n - 1, "live", "", n));
      int winner = rounds[n - 1];
      int losses = 1 + pick(5), theirs = pick(3);
      for (int d = 0; d < losses / 2; ++d) kill(1 - winner);
      kill(winner);
      emit(post(map, "live", n - 1, "live", "", n));
      for (int d = losses / 2; d < losses; ++d) kill(1 - winner);
      for (int d = 1; d < theirs; ++d) kill(winner);
      ++score_[winner];
      int ct = ct_roster(i, n);
      wins_[std::to_string(n)] = winner == ct ? "ct_win_elimination" : "t_win_elimination";
      played.sides += winner == ct ? 'C' : 'T';
      bool last = n == count && ending != Ending::restart;
      emit(post(map, last ? "gameover" : "live", n, "over", winner == ct ? "CT" : "T", n));
      if (!last && side_changes(n + 1) != side_changes(n))
        emit(post(map, "intermission", n, "over", winner == ct ? "CT" : "T", n));
    }
    played.rounds = count;
    played.won = {score_[0], score_[1]};
    played.status = ending == Ending::restart ? "unfinished" : "final";
    if (ending != Ending::restart) played.winner = want;
    played.totals = seen_totals();
    s_.maps.push_back(played);
    seen_ = true;
  }
  std::map<std::string, PostedTotals> seen_totals() const {
    std::map<std::string, PostedTotals> out;
    if (p_.spectator) {
      for (const auto& sid : present())
        out[sid] = totals_.count(sid) ? totals_.at(sid) : PostedTotals{};
    } else {
      const auto& me = s_.rosters[0][0];
      out[me] = totals_.count(me) ? totals_.at(me) : PostedTotals{};
    }
    return out;
  }

  void menu() {
    Json menu = base(kClient);
    menu["player"] = {{"steamid", kClient}, {"name", "observer"}, {"activity", "menu"}};
    menu["auth"] = {{"token", kFixtureToken}};
    s_.bodies.push_back({menu.dump(), 60000});
    s_.bodies.push_back({menu.dump(), 1000});
  }

  SessionPlan p_;
  PlayedSession s_;
  std::size_t coin_ = 0;
  int map_ = 0, posts_ = 0;
  bool seen_ = true, first_call_ = true, restarted_ = false;
  int score_[2] = {0, 0}, series_[2] = {0, 0};
  Json wins_ = Json::object();
  std::map<std::string, PostedTotals> totals_;
  std::map<std::string, int> round_kills_;
  std::set<std::string> dead_;
  std::string dropped_, bot_;
};

}  // namespace sessions

inline PlayedSession play_session(const SessionPlan& plan) { return sessions::Maker(plan).make(); }

}  // namespace tavrel::testing
