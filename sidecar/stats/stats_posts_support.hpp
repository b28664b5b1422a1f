// Game-state posts of a player's own game built for tests, in the recorded bodies' shape.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json.hpp"
#include "testing/tavrel_test_support.hpp"

namespace tavrel::testing {

using Json = mokrel::Json;

// A body of our own in the recorded bodies' shape. `team` empty: no player node (removed).
struct Post {
  std::string map = "de_dust2", mode = "competitive", phase = "live";
  int round = 0;
  std::string round_phase = "live", win = "";  // round.phase; round.win_team when over
  int ct = 0, t = 0;
  std::string team = "CT";
  int kills = 0, deaths = 0, assists = 0, health = 100, round_kills = 0;
};
inline std::string body(const Post& p) {
  Json j;
  j["provider"] = {{"name", "Counter-Strike: Global Offensive"},
                   {"appid", 730},
                   {"steamid", "11111111111111111"}};
  j["map"] = {{"mode", p.mode},
              {"name", p.map},
              {"phase", p.phase},
              {"round", p.round},
              {"team_ct", {{"score", p.ct}}},
              {"team_t", {{"score", p.t}}}};
  if (p.phase != "warmup") {
    j["round"] = {{"phase", p.round_phase}};
    if (!p.win.empty()) j["round"]["win_team"] = p.win;
  }
  if (p.team.empty()) {
    j["previously"] = {{"player", true}};
  } else {
    j["player"] = {
        {"steamid", "11111111111111111"},
        {"name", "Player Name"},
        {"team", p.team},
        {"activity", "playing"},
        {"state", {{"health", p.health}, {"round_kills", p.round_kills}, {"round_killhs", 0}}},
        {"match_stats", {{"kills", p.kills}, {"assists", p.assists}, {"deaths", p.deaths}}}};
  }
  j["auth"] = {{"token", kFixtureToken}};
  return j.dump();
}

// A player's own game told post by post. A round ends with an "over" post naming the winner,
// or silently: the next post's round count and score show it.
struct Game {
  Post p;
  std::vector<std::string> bodies;
  explicit Game(Post start) : p(std::move(start)) {}
  void post() { bodies.push_back(body(p)); }
  void freeze() {
    p.round_phase = "freezetime";
    p.win.clear();
    p.round_kills = 0;
    p.health = 100;
    post();
  }
  void live() {
    p.round_phase = "live";
    post();
  }
  void kill() { p.kills += 1, p.round_kills += 1; }
  void die() { p.deaths += 1, p.health = 0; }
  void end(const std::string& side, bool told) {
    p.round += 1;
    (side == "CT" ? p.ct : p.t) += 1;
    if (!told) return;
    p.round_phase = "over";
    p.win = side;
    post();
  }
  // One round from its freeze time: `won` the side that wins, `told` whether an "over" post
  // says so; the player's kill or death is shown in the round when `seen`, else only later.
  void round(const std::string& won, bool told, bool kills = false, bool dies = false,
             bool seen = true) {
    freeze();
    live();
    if (kills) kill();
    if (dies) die();
    if ((kills || dies) && seen) live();
    end(won, told);
  }
  // Rounds by a script of blank-separated pairs: "C!" CT wins and an "over" post says so,
  // "T." T wins, which shows only in the next post's score.
  void rounds(std::string_view script) {
    for (std::size_t i = 0; i + 1 < script.size(); i += 3)
      round(script[i] == 'C' ? "CT" : "T", script[i + 1] == '!');
  }
  // The teams change sides: each keeps its score, now under the other side's name.
  void halftime() {
    std::swap(p.ct, p.t);
    p.team = p.team == "CT" ? "T" : "CT";
  }
  std::vector<std::string> take() { return std::exchange(bodies, {}); }
};

// A session of a sidecar killed in the middle of a map: a short dust2 (the player, on CT,
// loses its one round), then mirage, rounds 1 (CT, told) and 2 (T, by the score alone); the
// sidecar is killed in round 3 and misses its end (CT) and round 4's first posts; round 4 (T)
// ends in the score, round 5 (T) with an "over" post, and round 6's freeze time follows.
struct KilledSession {
  std::vector<std::string> before, after;
  Game game{Post{.map = "de_mirage"}};  // as the last post left it
};
inline KilledSession killed_session() {
  KilledSession s;
  Game d(Post{.map = "de_dust2"});
  d.round("T", true);
  d.freeze();
  s.before = d.take();
  Game& g = s.game;
  g.rounds("C! T.");
  g.freeze();
  g.live();
  auto mirage = g.take();
  s.before.insert(s.before.end(), mirage.begin(), mirage.end());
  g.end("CT", false);
  g.freeze();
  g.live();
  g.take();  // never reached the sidecar
  g.end("T", false);
  g.round("T", true);
  g.freeze();
  s.after = g.take();
  return s;
}

}  // namespace tavrel::testing
