// The statistics from game-state posts alone, as a player's own game sends them: the recorded
// bodies put together into sessions, with bodies of our own where the recordings have none
// (a removed player node, halftime, a warm-up restart, the game's end).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "stats_endpoints.hpp"
#include "stats_figures.hpp"
#include "stats_recorder.hpp"
#include "tavrel_test_support.hpp"

namespace tavrel {
namespace {

// A recorded body; a missing one fails the test by its name.
std::string recorded(const char* name) { return testing::read_fixture(std::string("gsi/") + name); }

// A body of our own in the recorded bodies' shape. `team` empty: no player node (removed).
struct Post {
  std::string map = "de_dust2", mode = "competitive", phase = "live";
  int round = 0;
  std::string round_phase = "live", win = "";  // round.phase; round.win_team when over
  int ct = 0, t = 0;
  std::string team = "CT";
  int kills = 0, deaths = 0, assists = 0, health = 100, round_kills = 0;
};
std::string body(const Post& p) {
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
  j["auth"] = {{"token", testing::kFixtureToken}};
  return j.dump();
}

struct Session {
  std::int64_t now = 1765850000000;
  StatsRecorder rec{{}, [this] { return now; }};
  void post(const std::string& b) {
    auto p = read_gsi_post(b, testing::kFixtureToken);
    EXPECT_EQ(p.status, 200) << b.substr(0, 80);
    rec.on_gsi(p.game);
    now += 1000;
  }
  void post(const Post& p) { post(body(p)); }
  Json entries() {
    auto r = handle_stats(rec, "GET", "/stats/maps", "");
    return r ? Json::parse(r->body) : Json();
  }
  Json stats(const std::string& id) { return map_stats_json(*rec.find(id), 0); }
};

// The dust2 recordings from the menu to the second round's end: warm-up, freeze time, a
// round won by CT (the player's kill), one won by T.
void play_recorded_dust2(Session& s) {
  for (const char* f : {"01-menu.json", "02-map-load-warmup-previously-player-true.json",
                        "03-freezetime-activity-textinput.json", "04-round-live.json",
                        "05-bomb-planted-added-round-bomb.json",
                        "06-round-over-ct-win-defused.json", "07-round-over-t-win-exploded.json"})
    s.post(recorded(f));
}

TEST(StatsFromPosts, APlayersOwnGameGivesItsMapWithRoundsAndScore) {
  Session s;
  play_recorded_dust2(s);
  Json live = s.entries();
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0]["map"], "dust2");
  EXPECT_EQ(live[0]["live"], true);
  EXPECT_EQ(live[0]["status"], "live");
  EXPECT_EQ(live[0]["phase"], "live");
  EXPECT_EQ(live[0]["rounds"], 2);
  EXPECT_EQ(live[0]["score"], Json::parse("[1,1]"));  // the player's team first: he began as CT
  Json figures = s.stats(live[0]["id"]);
  ASSERT_EQ(figures["players"].size(), 1u);
  const Json& me = figures["players"][0];
  EXPECT_EQ(me["sid"], "11111111111111111");
  EXPECT_EQ(me["nick"], "Player Name");
  EXPECT_EQ(me["k"], 1);
  EXPECT_EQ(me["d"], 0);
  EXPECT_EQ(me["surv"], 100);
  EXPECT_EQ(me["kast"], 100);
  for (const char* unknown : {"adr", "ek", "fsa", "tr", "alive", "dist"})  // the posts do not tell
    EXPECT_EQ(me[unknown], nullptr) << unknown;

  // A round-over body whose player node was removed keeps what the player did; the menu
  // then ends the map as interrupted.
  s.post(Post{.round = 2, .round_phase = "freezetime", .ct = 1, .t = 1, .team = ""});
  EXPECT_EQ(s.entries()[0]["live"], true);
  s.post(recorded("01-menu.json"));
  Json after = s.entries();
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0]["live"], false);
  EXPECT_EQ(after[0]["status"], "unfinished");
  EXPECT_EQ(after[0]["phase"], nullptr);
  EXPECT_EQ(after[0]["rounds"], 2);
  EXPECT_EQ(after[0]["round"], nullptr);
  EXPECT_EQ(s.stats(after[0]["id"])["players"][0]["k"], 1);

  // The same recordings again are a second map; menus alone record nothing.
  play_recorded_dust2(s);
  s.post(recorded("01-menu.json"));
  s.post(recorded("01-menu.json"));
  Json both = s.entries();
  ASSERT_EQ(both.size(), 2u);
  EXPECT_NE(both[0]["id"], both[1]["id"]);
  EXPECT_EQ(both[1]["status"], "unfinished");
  EXPECT_EQ(both[1]["score"], Json::parse("[1,1]"));
}

TEST(StatsFromPosts, LeavingAMapForAnotherEndsIt) {
  Session s;
  play_recorded_dust2(s);
  s.post(Post{.map = "de_inferno", .mode = "scrimcomp2v2", .phase = "warmup"});
  s.post(Post{.map = "de_inferno", .mode = "scrimcomp2v2", .round_phase = "freezetime"});
  Json maps = s.entries();
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0]["status"], "unfinished");
  EXPECT_EQ(maps[1]["map"], "inferno");
  EXPECT_EQ(maps[1]["live"], true);
  EXPECT_EQ(maps[1]["round"], 1);
  EXPECT_EQ(maps[1]["rounds"], 0);
}

// A wingman inferno of nine rounds: the player wins rounds 1, 2, 4 as CT, halftime after
// eight, he wins the ninth as T and the game ends.
TEST(StatsFromPosts, HalftimeIsReportedAndTheSidesChange) {
  Session s;
  Post p{.map = "de_inferno", .mode = "scrimcomp2v2", .phase = "warmup"};
  s.post(p);
  p.phase = "live";
  int kills = 0;
  for (int n = 1; n <= 9; ++n) {
    if (n == 9) p.team = "T";
    p.round = n - 1;
    p.round_phase = "freezetime";
    p.win.clear();
    p.round_kills = 0;
    s.post(p);
    p.round_phase = "live";
    s.post(p);
    bool mine = n == 1 || n == 2 || n == 4 || n == 9;
    p.round = n;
    p.round_phase = "over";
    p.win = mine ? p.team : (p.team == "CT" ? "T" : "CT");
    (p.win == "CT" ? p.ct : p.t) += 1;
    if (mine) p.kills = ++kills, p.round_kills = 1;
    if (n == 9) p.phase = "gameover";
    if (n == 8) {
      s.post(p);
      p.phase = "intermission";
      s.post(p);
      Json entry = s.entries()[0];
      EXPECT_EQ(entry["phase"], "intermission");
      EXPECT_EQ(entry["live"], true);
      EXPECT_EQ(entry["rounds"], 8);
      EXPECT_EQ(s.stats(entry["id"])["phase"], "intermission");
      p.phase = "live";
      continue;
    }
    s.post(p);
  }
  Json maps = s.entries();
  ASSERT_EQ(maps.size(), 1u);
  EXPECT_EQ(maps[0]["status"], "final");
  EXPECT_EQ(maps[0]["rounds"], 9);
  EXPECT_EQ(maps[0]["score"], Json::parse("[4,5]"));
  Json me = s.stats(maps[0]["id"])["players"][0];
  EXPECT_EQ(me["k"], 4);
  EXPECT_EQ(me["multi"], 0);
  // Only the player's T rounds: the ninth.
  EXPECT_EQ(
      map_stats_json(*s.rec.find(maps[0]["id"].get<std::string>()), kSideT)["players"][0]["k"], 1);
}

TEST(StatsFromPosts, WarmupRestartsLeaveACleanRecord) {
  Session s;
  // Restarts in the warm-up and at round 0 before anything was decided record nothing.
  s.post(recorded("02-map-load-warmup-previously-player-true.json"));
  s.post(recorded("03-freezetime-activity-textinput.json"));
  s.post(recorded("02-map-load-warmup-previously-player-true.json"));
  s.post(recorded("03-freezetime-activity-textinput.json"));
  s.post(recorded("04-round-live.json"));
  s.post(recorded("06-round-over-ct-win-defused.json"));
  s.post(recorded("07-round-over-t-win-exploded.json"));
  ASSERT_EQ(s.entries().size(), 1u);
  // A restart after decided rounds sends the round back to 0 and the figures with it: the
  // rounds played stay an interrupted map, and the new one counts from nothing.
  s.post(Post{.round = 0, .round_phase = "freezetime"});
  s.post(Post{.round = 0});
  s.post(Post{.round = 1, .round_phase = "over", .win = "T", .t = 1, .deaths = 1, .health = 0});
  Json maps = s.entries();
  ASSERT_EQ(maps.size(), 2u);
  EXPECT_EQ(maps[0]["status"], "unfinished");
  EXPECT_EQ(maps[0]["rounds"], 2);
  EXPECT_EQ(maps[0]["score"], Json::parse("[1,1]"));
  EXPECT_EQ(maps[1]["live"], true);
  EXPECT_EQ(maps[1]["rounds"], 1);
  EXPECT_EQ(maps[1]["score"], Json::parse("[0,1]"));
  Json me = s.stats(maps[1]["id"])["players"][0];
  EXPECT_EQ(me["k"], 0);
  EXPECT_EQ(me["d"], 1);
  EXPECT_EQ(me["surv"], 0);
}

}  // namespace
}  // namespace tavrel
