// The statistics from game-state posts alone, as a player's own game sends them: the recorded
// bodies put together into sessions, with bodies of our own where the recordings have none
// (a removed player node, halftime, a warm-up restart, the game's end, round ends the game
// shows only by its score, a sidecar stopped and started again between two posts).
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <variant>

#include "stats/stats_endpoints.hpp"
#include "stats/stats_figures.hpp"
#include "stats/stats_recorder.hpp"
#include "stats/stats_posts_support.hpp"
#include "testing/route_calls.hpp"
#include "testing/tavrel_test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;
using testing::body;
using testing::Game;
using testing::Post;

// A recorded body; a missing one fails the test by its name.
std::string recorded(const char* name) { return testing::read_fixture(std::string("gsi/") + name); }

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
    auto r = testing::call_route(stats_routes(rec), "GET", "/stats/maps",
                                 testing::request("GET", "/stats/maps"));
    return r ? Json::parse(r->body()) : Json();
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

// What a session does between posts besides posting: the sidecar stopped without a word (its
// process killed) and started again after `later_ms`.
struct Restart {
  std::int64_t later_ms = 2000;
};
// A message of the mirv script: "statssnap" or "statsev" with its values.
struct Script {
  std::string name;
  Json values;
};
using Step = std::variant<std::string, Restart, Script>;
void add(std::vector<Step>& steps, std::vector<std::string> bodies) {
  for (auto& b : bodies) steps.emplace_back(std::move(b));
}

// A map as the list shows it, with its rounds' winners from the heat reply: C (CT), T, or ?
// for a round that counts but whose winning side is unknown (played before the recording).
struct Expected {
  std::string map, status;
  int rounds;
  std::vector<int> score;
  std::string winners;
  Json winner = nullptr;  // the team the game named the winner: 0 the first, 1 the second
};

struct StoredSession {
  testing::TempDir dir;
  std::int64_t now = 1765850000000;
  std::unique_ptr<StatsRecorder> rec;
  StoredSession() { start(); }
  void start() {
    rec = std::make_unique<StatsRecorder>(dir.path() / "stats", [this] { return now; });
    EXPECT_TRUE(rec->load());
  }
  void play(const std::vector<Step>& steps) {
    for (const auto& step : steps) {
      if (const auto* restart = std::get_if<Restart>(&step)) {
        rec.reset();
        now += restart->later_ms;
        start();
        continue;
      }
      if (const auto* script = std::get_if<Script>(&step)) {
        rec->on_mirv(script->name, script->values);
        continue;
      }
      auto p = read_gsi_post(std::get<std::string>(step), testing::kFixtureToken);
      ASSERT_EQ(p.status, 200);
      rec->on_gsi(p.game);
      now += 1000;
    }
  }
};

std::string winners_of(StatsRecorder& rec, const std::string& id) {
  std::string out;
  Json heat = Json::parse(rec.heat(*rec.find(id), 1));
  for (const Json& r : heat["rounds"])
    out += r["winner"] == kSideCt ? 'C' : r["winner"] == kSideT ? 'T' : '?';
  return out;
}

void expect_maps(StatsRecorder& rec, const std::vector<Expected>& want, bool stored) {
  Json list = Json::parse(testing::call_route(stats_routes(rec), "GET", "/stats/maps",
                                              testing::request("GET", "/stats/maps"))
                              ->body());
  ASSERT_EQ(list.size(), want.size()) << list.dump();
  for (std::size_t i = 0; i < want.size(); ++i) {
    const Json& e = list[i];
    const Expected& w = want[i];
    SCOPED_TRACE(std::string(stored ? "stored" : "recorded") + " map " + std::to_string(i));
    EXPECT_EQ(e["map"], w.map);
    // A map stored while live is unfinished until a post continues it.
    EXPECT_EQ(e["status"], stored && w.status == "live" ? "unfinished" : w.status);
    EXPECT_EQ(e["rounds"], w.rounds);
    EXPECT_EQ(e["score"], Json(w.score));
    EXPECT_EQ(e.value("winner", Json()),
              w.winner.is_null() ? Json() : e["teams"][w.winner.get<int>()]["key"]);
    std::string winners = winners_of(rec, e["id"]);
    // The round in play (the last, without a winner yet) is not stored until it ends; an ended
    // map keeps no round that was not begun.
    if (w.status == "live")
      EXPECT_EQ(winners.substr(0, w.winners.size()), w.winners);
    else
      EXPECT_EQ(winners, w.winners);
  }
}

Post mirage() { return Post{.map = "de_mirage"}; }
Post wingman() { return Post{.map = "de_inferno", .mode = "scrimcomp2v2"}; }

struct SessionCase {
  const char* name;
  std::vector<Step> steps;
  std::vector<Expected> maps;
};

// A case made of one game's posts.
SessionCase of_game(const char* name, Game& g, std::vector<Expected> maps) {
  SessionCase c{name, {}, std::move(maps)};
  add(c.steps, g.take());
  return c;
}

// How rounds end and how the score is kept: by the posts alone, at halftime, from a first post
// in the middle of a map, with the script's messages, and at a surrender.
std::vector<SessionCase> score_cases() {
  std::vector<SessionCase> cases;
  {
    // Rounds 2, 3 and 5 end only in the score; the player dies in rounds 2 and 3, the death
    // first shown by the next round's freeze time.
    Game g(mirage());
    g.round("CT", true, /*kills=*/true);
    g.round("T", false, false, /*dies=*/true, /*seen=*/false);
    g.round("T", false, false, true, true);
    g.round("CT", true);
    g.round("CT", false);
    g.freeze();
    cases.push_back(of_game("round ends by score alone, mixed with over posts", g,
                            {{"mirage", "live", 5, {3, 2}, "CTTCC"}}));
  }
  {
    // Wingman: halftime after eight rounds at 4:4, the teams' scores change sides with them;
    // the ends of rounds 8 and 9 show only in the score, the last round's in the final post.
    Game g(wingman());
    g.rounds("C! T. C. C! T. T! C. T.");
    g.halftime();
    g.rounds("C. T!");  // the player, now T, loses the first
    g.freeze();
    g.live();
    g.p.round += 1, g.p.t += 1, g.p.phase = "gameover", g.p.round_phase = "over";
    g.post();
    cases.push_back(of_game("halftime with swapped sides", g,
                            {{"inferno", "final", 11, {6, 5}, "CTCCTTCTCTT"}}));
  }
  {
    // Posts without a player node: the halftime ends at 2:2, and the teams changed sides
    // although no post shows it.
    Post start = wingman();
    start.team = "";
    Game g(start);
    g.rounds("C! T. C! T.");
    g.p.phase = "intermission";
    g.post();
    g.p.phase = "live";
    std::swap(g.p.ct, g.p.t);
    g.rounds("T. T!");
    g.freeze();
    cases.push_back(of_game("a halftime at a level score with nobody shown", g,
                            {{"inferno", "live", 6, {4, 2}, "CTCTTT"}}));
  }
  {
    // The first post is in round 5 at 1:3 (the player on CT).
    Post start = mirage();
    start.round = 4, start.ct = 1, start.t = 3;
    Game g(start);
    g.rounds("C. T!");
    g.freeze();
    cases.push_back(of_game("a first post in the middle of a map", g,
                            {{"mirage", "live", 6, {2, 4}, "????CT"}}));
  }
  {
    // With the script's messages: it tells round 1's end (CT) and round 3's, but not round 2's
    // (T), which only the next posts' round count and score show.
    SessionCase c{"a round the script does not tell ends by the score", {}, {}};
    Game g(mirage());
    auto script = [&](double t, const char* event, Json data = Json::object()) {
      if (std::string(event) == "snap")
        c.steps.emplace_back(Script{"statssnap", Json::parse(R"([{"t":)" + std::to_string(t) +
                                                             R"(,"p":[{"i":1,"sid":"1","n":"ct",)"
                                                             R"("t":3,"hp":100},{"i":2,"sid":"2",)"
                                                             R"("n":"t","t":2,"hp":100}]}])")});
      else
        c.steps.emplace_back(Script{"statsev", Json::array({Json::array({event, data, t})})});
    };
    for (int n = 1; n <= 3; ++n) {
      g.freeze();
      add(c.steps, g.take());
      double t = n * 100.0;
      script(t, "snap");
      script(t + 1, "round_freeze_end");
      g.live();
      add(c.steps, g.take());
      bool ct = n != 2;
      if (ct) script(t + 50, "round_end", {{"winner", kSideCt}});
      g.end(ct ? "CT" : "T", ct);
      add(c.steps, g.take());
      script(t + 55, "round_officially_ended");
    }
    g.p.phase = "gameover", g.p.round_phase = "over", g.p.win = "CT";
    g.post();
    add(c.steps, g.take());
    c.maps = {{"mirage", "final", 3, {2, 1}, "CTC"}};
    cases.push_back(std::move(c));
  }
  {
    // The player's team, ahead 2:1, surrenders in round 4: the game names T the winner.
    Game g(mirage());
    g.rounds("C! C. T!");
    g.freeze();
    g.live();
    g.p.phase = "gameover", g.p.round_phase = "over", g.p.win = "T";
    g.post();
    cases.push_back(of_game("a surrender", g, {{"mirage", "final", 3, {2, 1}, "CCT", Json(1)}}));
  }
  return cases;
}

// Restarts: of the game (to round 0, or a new match whose first posts were missed) and of the
// sidecar.
std::vector<SessionCase> restart_cases() {
  std::vector<SessionCase> cases;
  {
    // mp_restartgame after three rounds: the round count and the match figures go back to 0.
    Game g(mirage());
    g.rounds("C. T. C.");
    g.freeze();
    g.p = mirage();
    g.rounds("T! C.");
    g.freeze();
    cases.push_back(
        of_game("a restart to round 0 without a warm-up", g,
                {{"mirage", "unfinished", 3, {2, 1}, "CTC"}, {"mirage", "live", 2, {1, 1}, "TC"}}));
  }
  {
    auto killed = testing::killed_session();
    SessionCase c{"a kill of the sidecar between two posts and a restart", {}, {}};
    add(c.steps, killed.before);
    c.steps.emplace_back(Restart{});
    add(c.steps, killed.after);
    c.maps = {{"dust2", "unfinished", 1, {0, 1}, "T"}, {"mirage", "live", 5, {2, 3}, "CTC?T"}};
    cases.push_back(std::move(c));
  }
  {
    // The same, but the sidecar comes back an hour later: the map it left ended unfinished,
    // and the game's map is begun again from its score.
    Game g(mirage());
    g.rounds("C! T.");
    g.freeze();
    SessionCase c{"a restart long after leaves the map unfinished", {}, {}};
    add(c.steps, g.take());
    c.steps.emplace_back(Restart{60 * 60 * 1000});
    g.rounds("C!");
    add(c.steps, g.take());
    c.maps = {{"mirage", "unfinished", 2, {1, 1}, "CT"}, {"mirage", "live", 3, {2, 1}, "??C"}};
    cases.push_back(std::move(c));
  }
  {
    // A new match whose round-0 posts were missed: the round count goes on, the score drops.
    Game g(mirage());
    g.rounds("C! T. C!");
    g.freeze();
    g.p.ct = 0, g.p.t = 3, g.p.kills = 0, g.p.deaths = 0;
    g.rounds("T.");
    g.freeze();
    cases.push_back(of_game(
        "a score that drops", g,
        {{"mirage", "unfinished", 3, {2, 1}, "CTC"}, {"mirage", "live", 4, {0, 4}, "???T"}}));
  }
  return cases;
}

// Posts that come late, and maps that are left for the menu or a warm-up.
std::vector<SessionCase> out_of_order_cases() {
  std::vector<SessionCase> cases;
  {
    // Posts of rounds before, overtaken by the latest, are ignored: one of round 3 in play and
    // round 1's "over" post come after round 4 began.
    Game g(mirage());
    g.rounds("C! T. C!");
    g.freeze();
    g.live();
    g.bodies.push_back(
        body(Post{.map = "de_mirage", .round = 2, .round_phase = "live", .ct = 1, .t = 1}));
    g.bodies.push_back(
        body(Post{.map = "de_mirage", .round = 1, .round_phase = "over", .win = "CT", .ct = 1}));
    g.live();
    g.rounds("T.");
    g.freeze();
    cases.push_back(
        of_game("late posts of rounds before", g, {{"mirage", "live", 4, {2, 2}, "CTCT"}}));
  }
  {
    // Round 1's "over" post comes after round 2's freeze time: it tells round 1's winner and
    // leaves round 2 in play, which then ends by the score.
    Game g(mirage());
    g.freeze();
    g.live();
    g.end("CT", false);
    g.freeze();
    g.bodies.push_back(
        body(Post{.map = "de_mirage", .round = 1, .round_phase = "over", .win = "CT", .ct = 1}));
    g.live();
    g.end("T", false);
    g.freeze();
    cases.push_back(of_game("a late over post after the next freeze time", g,
                            {{"mirage", "live", 2, {1, 1}, "CT"}}));
  }
  {
    // The game drops to the menu and comes back to the map it left, as it was.
    Game g(mirage());
    g.rounds("C! T.");
    g.freeze();
    g.live();
    g.bodies.push_back(recorded("01-menu.json"));
    g.live();
    g.end("CT", false);
    g.freeze();
    cases.push_back(
        of_game("the menu and back to the same map", g, {{"mirage", "live", 3, {2, 1}, "CTC"}}));
  }
  {
    // A map left with no round decided is none, for the menu as for a warm-up.
    Game g(mirage());
    g.freeze();
    g.live();
    g.bodies.push_back(recorded("01-menu.json"));
    g.freeze();
    g.p.phase = "warmup";
    g.post();
    cases.push_back(of_game("an empty map is dropped in the menu and the warm-up", g, {}));
  }
  return cases;
}

// Every case; the first is the one of score_cases() whose player's deaths the posts show.
std::vector<SessionCase> session_cases() {
  std::vector<SessionCase> cases;
  for (auto group : {score_cases, restart_cases, out_of_order_cases})
    for (auto& c : group()) cases.push_back(std::move(c));
  return cases;
}

TEST(StatsFromPosts, SessionsKeepTheGamesOwnScore) {
  for (const auto& c : session_cases()) {
    SCOPED_TRACE(c.name);
    StoredSession s;
    s.play(c.steps);
    expect_maps(*s.rec, c.maps, false);
    // What is on disk gives the same maps to a sidecar started now.
    StatsRecorder again(s.dir.path() / "stats", [&] { return s.now; });
    EXPECT_TRUE(again.load());
    expect_maps(again, c.maps, true);
  }
}

// A sidecar killed while it stored a map leaves the temporary file of that write; the next start
// removes it and keeps the maps.
TEST(StatsFromPosts, AStartRemovesWhatAKilledStoreLeft) {
  StoredSession s;
  Game g(mirage());
  g.rounds("C!");
  g.freeze();
  std::vector<Step> steps;
  add(steps, g.take());
  s.play(steps);
  fs::path left = s.dir.path() / "stats" / ("." + s.rec->maps()[0].id + ".json.tmp-Ab12Cd");
  std::ofstream(left) << "{\"format\":";
  s.rec.reset();
  s.start();
  EXPECT_FALSE(fs::exists(left));
  expect_maps(*s.rec, {{"mirage", "live", 1, {1, 0}, "C"}}, true);
}

// Survival and KAST come from the deaths the posts show: the player of the first session
// died in rounds 2 and 3 and survived the other three.
TEST(StatsFromPosts, SurvivalFollowsThePostedDeaths) {
  StoredSession s;
  s.play(session_cases()[0].steps);
  Json me = map_stats_json(s.rec->maps()[0], 0)["players"][0];
  EXPECT_EQ(me["d"], 2);
  EXPECT_EQ(me["k"], 1);
  EXPECT_EQ(me["surv"], 60);
  EXPECT_EQ(me["kast"], 60);
}

}  // namespace
}  // namespace tavrel
