// The statistics over game sessions made up for the tests (testing/game_sessions.hpp): over
// many generated sessions the record keeps every round played, each team's score, the series
// by the players' team, every map whole whatever bodies of another game come between, and no
// player below the totals his posts gave; and each way a session went wrong before, as a row.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/gtest.h>

#include <optional>

#include "stats/stats_endpoints.hpp"
#include "stats/stats_figures.hpp"
#include "stats/stats_recorder.hpp"
#include "testing/game_sessions.hpp"
#include "testing/tavrel_test_support.hpp"

namespace tavrel {
namespace testing {
// How RapidCheck shows a plan that fails.
inline void showValue(const SessionPlan& p, std::ostream& os) {
  os << "{spectator " << p.spectator << ", half " << p.half << ", overtime swaps "
     << p.overtime_swaps << ", maps " << p.maps << ", first team wins " << p.first_team_wins
     << ", menu " << p.menu_between << ", first seen " << p.first_seen_round << ", strays "
     << p.stray_after << ", surrender " << p.surrender_map << "@" << p.surrender_round
     << ", restart " << p.restart_map << "@" << p.restart_round << ", drop " << p.drop_map << "@"
     << p.drop_round << ", coins " << p.coins.size() << "}";
}
}  // namespace testing

namespace {

using testing::PlayedSession;
using testing::SessionPlan;

struct Recorded {
  std::int64_t now = 1765850000000;
  StatsRecorder rec{{}, [this] { return now; }};
  explicit Recorded(const PlayedSession& s) {
    for (const auto& b : s.bodies) {
      now += b.after_ms;
      auto p = read_gsi_post(b.text, testing::kFixtureToken);
      EXPECT_EQ(p.status, 200) << b.text.substr(0, 120);
      rec.on_gsi(p.game);
    }
  }
};

// The team key the players of `roster` have on a map: most of those shown; for a roster nobody
// shows (a player's own game shows his team only), the map's other team.
std::string team_of(const Json& stats, const std::array<std::vector<std::string>, 2>& rosters,
                    int roster) {
  for (int pass = 0; pass < 2; ++pass) {
    int r = pass == 0 ? roster : 1 - roster;
    std::map<std::string, int> votes;
    for (const Json& p : stats["players"])
      if (std::find(rosters[r].begin(), rosters[r].end(), p["sid"]) != rosters[r].end())
        ++votes[p["team"].get<std::string>()];
    std::string best;
    for (const auto& [key, n] : votes)
      if (best.empty() || n > votes[best]) best = key;
    if (best.empty()) continue;
    if (pass == 0) return best;
    for (const Json& t : stats["teams"])
      if (t["key"] != best) return t["key"];
  }
  return "";
}

// Maps of the series the team `key` won, as the statistics screen counts them: final maps only,
// by the winner the game named, else by the score.
int series_won(const Json& entries, const std::string& key) {
  int won = 0;
  for (const Json& e : entries) {
    if (e["status"] != "final") continue;
    if (e["winner"].is_string()) {
      won += e["winner"] == key;
      continue;
    }
    const Json& teams = e["teams"];
    for (std::size_t i = 0; i < 2 && i < teams.size(); ++i)
      if (teams[i]["key"] == key) won += e["score"][i] > e["score"][1 - i];
  }
  return won;
}

// What the record must hold of a session; the first fault found, or nothing.
std::optional<std::string> fault(const PlayedSession& s) {
  Recorded r(s);
  Json entries = Json::array();
  for (const auto& m : r.rec.maps()) entries.push_back(map_entry_json(m));
  if (entries.size() != s.maps.size())
    return "maps " + std::to_string(entries.size()) + " for " + std::to_string(s.maps.size()) +
           ": " + entries.dump();
  std::array<std::string, 2> keys;
  for (std::size_t i = 0; i < s.maps.size(); ++i) {
    const auto& want = s.maps[i];
    const Json& e = entries[i];
    std::string at = "map " + std::to_string(i) + " (" + e.dump() + "): ";
    if (e["map"] != want.map || e["status"] != want.status) return at + "map or status";
    if (e["rounds"] != want.rounds)
      return at + "rounds for " + std::to_string(want.rounds) + " played";
    Json stats = map_stats_json(r.rec.maps()[i], 0);
    for (int roster = 0; roster < 2; ++roster) {
      std::string key = team_of(stats, s.rosters, roster);
      if (i > 0 && key != keys[roster]) return at + "another team for the same players";
      keys[roster] = key;
      int won = 0;
      for (std::size_t t = 0; t < e["teams"].size(); ++t)
        if (e["teams"][t]["key"] == key) won = e["score"][t];
      if (won != want.won[roster])
        return at + "score " + std::to_string(won) + " for " + std::to_string(want.won[roster]);
    }
    for (const auto& [sid, posted] : want.totals) {
      const Json* mine = nullptr;
      for (const Json& p : stats["players"])
        if (p["sid"] == sid) mine = &p;
      if (!mine) return at + "no player " + sid;
      // No figure (a player in no round the record has) stands for nothing done.
      auto count = [&](const char* key) {
        const Json& v = (*mine)[key];
        return v.is_number() ? v.get<int>() : 0;
      };
      if (count("k") < posted.k || count("d") < posted.d || count("a") < posted.a)
        return at + sid + " below his posted totals: " + mine->dump();
    }
  }
  for (int roster = 0; roster < 2; ++roster) {
    int won = 0;
    for (const auto& m : s.maps) won += m.status == "final" && m.winner == roster;
    if (series_won(entries, keys[roster]) != won)
      return "the series gives team " + std::to_string(roster) + " " +
             std::to_string(series_won(entries, keys[roster])) + " for " + std::to_string(won) +
             ": " + entries.dump();
  }
  return std::nullopt;
}

rc::Gen<SessionPlan> plans() {
  return rc::gen::exec([] {
    SessionPlan p;
    p.spectator = *rc::gen::arbitrary<bool>();
    p.half = *rc::gen::element(12, 8);
    p.overtime_swaps = *rc::gen::arbitrary<bool>();
    p.maps = *rc::gen::inRange(1, 4);
    p.first_team_wins = *rc::gen::arbitrary<bool>();
    p.menu_between = *rc::gen::arbitrary<bool>();
    p.first_seen_round = *rc::gen::element(0, 0, 4, 10);
    p.stray_after = *rc::gen::element(0, 0, 7, 16);
    p.surrender_map = *rc::gen::element(-1, -1, 0, 2);
    p.surrender_round = *rc::gen::inRange(2, 14);
    p.restart_map = *rc::gen::element(-1, -1, 0, 1);
    p.restart_round = *rc::gen::inRange(1, 6);
    p.drop_map = *rc::gen::element(-1, 0, 1);
    p.drop_round = *rc::gen::inRange(1, 12);
    p.coins = *rc::gen::container<std::vector<bool>>(*rc::gen::inRange(8, 120),
                                                     rc::gen::arbitrary<bool>());
    return p;
  });
}

RC_GTEST_PROP(StatsSessions, TheRecordHoldsWhatWasPlayed, ()) {
  SessionPlan plan = *plans();
  auto s = testing::play_session(plan);
  if (auto f = fault(s)) RC_FAIL(*f);
}

// Each way a session went wrong before, as a plan of its own.
struct Row {
  const char* name;
  SessionPlan plan;
};

TEST(StatsSessions, SessionsThatWentWrongBefore) {
  const Row rows[] = {
      {"a best of three with no match chosen, won 2-1", {.maps = 3}},
      {"a best of three in a player's own game, through the menu",
       {.spectator = false, .maps = 3, .first_team_wins = false, .menu_between = true}},
      {"bodies of another client's map in the middle of a match", {.stray_after = 9}},
      {"a player seen first in the middle of a map", {.spectator = false, .first_seen_round = 8}},
      {"a spectator seen first in the middle of a map", {.first_seen_round = 8}},
  };
  for (const auto& row : rows) {
    auto f = fault(testing::play_session(row.plan));
    EXPECT_FALSE(f.has_value()) << row.name << ": " << f.value_or("");
  }
}

// The rounds before a spectator's first post take the winners his posts' round_wins give, the
// side of each round by the halves that make the post's score.
TEST(StatsSessions, RoundsBeforeTheFirstPostTakeTheGamesWinners) {
  for (int half : {12, 8})
    for (bool overtime_swaps : {false, true}) {
      SessionPlan plan{.half = half, .overtime_swaps = overtime_swaps, .first_seen_round = 14};
      auto s = testing::play_session(plan);
      Recorded r(s);
      ASSERT_EQ(r.rec.maps().size(), 1u);
      Json heat = Json::parse(r.rec.heat(r.rec.maps()[0], 1));
      std::string sides;
      for (const Json& round : heat["rounds"])
        sides += round["winner"] == kSideCt ? 'C' : round["winner"] == kSideT ? 'T' : '?';
      EXPECT_EQ(sides, s.maps[0].sides) << half << (overtime_swaps ? " swapping" : "");
    }
}

// A player first seen at his post's totals: what he did before counts, and what the posts
// cannot give of those rounds is unknown.
TEST(StatsSessions, APlayerFirstSeenMidMapStartsFromHisTotals) {
  auto s = testing::play_session({.spectator = false, .first_seen_round = 8});
  Recorded r(s);
  Json me = map_stats_json(r.rec.maps()[0], 0)["players"][0];
  const auto& posted = s.maps[0].totals.at(s.rosters[0][0]);
  EXPECT_EQ(me["k"], posted.k);
  EXPECT_EQ(me["d"], posted.d);
  EXPECT_EQ(me["a"], posted.a);
  EXPECT_EQ(me["kast"], nullptr);
  ASSERT_TRUE(me["surv"].is_number());
  ASSERT_GT(posted.d, 0);  // the session's player died in the rounds before
  EXPECT_LT(me["surv"].get<int>(), 100);
}

}  // namespace
}  // namespace tavrel
