#include "observers/observer_ao2.hpp"

#include <gtest/gtest.h>

#include <set>

#include "testing/match_feed_test_support.hpp"

namespace tavrel {
namespace {

using Json = mokrel::Json;
using testing::match_frames;
using testing::match_ms;

struct MatchRun {
  Ao2Observer engine;
  std::vector<CameraSwitch> switches;
  std::size_t ticks = 0;
  // Whenever a watched player died: when, and when the next switch came.
  std::vector<std::pair<std::int64_t, std::int64_t>> deaths;
};

// The memory reader's side of the whole match through the engine, every switch taken as sent.
void run_match(MatchRun& run, const Ao2Rules& rules,
               const std::function<void(const Ao2Observer&)>& after_tick = {}) {
  gamefeed::MemoryReader reader;
  run.engine.on_tick(Json::parse(reader.hello()), rules, 0);  // not a tick: nothing to see
  std::int64_t died_at = 0;
  for (const auto& f : match_frames()) {
    std::int64_t now = match_ms(f);
    for (const auto& line : reader.frame(f)) {
      Json m = Json::parse(line);
      if (m.contains("roster")) {
        run.engine.on_roster(m);
        continue;
      }
      if (!m.contains("tk")) continue;
      std::string watched = run.engine.watched_name();
      auto s = run.engine.on_tick(m, rules, now);
      ++run.ticks;
      for (const auto& p : run.engine.players())
        if (p.name == watched && !p.alive && !died_at) died_at = now;
      if (after_tick) after_tick(run.engine);
      if (!s) continue;
      if (died_at) run.deaths.push_back({died_at, now});
      died_at = 0;
      run.engine.commit(*s);
      run.switches.push_back(*s);
    }
  }
}

TEST(Ao2Observer, FollowsTheMemoryReaderThroughTheMatch) {
  MatchRun run;
  std::set<std::string> names;
  for (const auto& p : match_frames().back().state.players) names.insert(p.name);
  std::size_t checked = 0;
  run_match(run, Ao2Rules{}, [&](const Ao2Observer& e) {
    // probs: every player of the tick, p from 0 to 1 summing to 1 over the living, 0 for the dead.
    const auto& players = e.players();
    // Names come with the roster, which follows the first ticks.
    if (players.empty() || players[0].name.rfind("player ", 0) == 0) return;
    ASSERT_EQ(players.size(), 10u);
    double sum = 0;
    bool anyone_alive = false;
    for (const auto& p : players) {
      EXPECT_TRUE(names.count(p.name)) << p.name;
      EXPECT_TRUE(p.team == 2 || p.team == 3);
      EXPECT_GE(p.p, 0);
      EXPECT_LE(p.p, 1);
      if (!p.alive) {
        EXPECT_EQ(p.p, 0);
      }
      anyone_alive |= p.alive;
      sum += p.p;
    }
    if (anyone_alive) {
      EXPECT_NEAR(sum, 1, 1e-9);
    }
    ++checked;
  });
  EXPECT_GT(checked, 100u);
  ASSERT_GE(run.switches.size(), 5u);
  EXPECT_EQ(run.switches.front().reason, "first");
  // cuts: newest first, at most 20, each a player of the match with the p of his cut.
  const auto& cuts = run.engine.log().recent();
  ASSERT_EQ(cuts.size(), std::min<std::size_t>(20, run.switches.size()));
  EXPECT_EQ(run.engine.log().sent(), run.switches.size());
  EXPECT_EQ(cuts.front().name, run.switches.back().name);
  for (std::size_t i = 1; i < cuts.size(); ++i) EXPECT_GE(cuts[i - 1].at_ms, cuts[i].at_ms);
  for (const auto& c : cuts) {
    EXPECT_TRUE(names.count(c.name)) << c.name;
    EXPECT_GT(c.p, 0);
  }
  EXPECT_TRUE(run.engine.latency_ms());
  // A watched player who dies is held for the death hold before the cut.
  ASSERT_FALSE(run.deaths.empty());
  for (auto [died, cut] : run.deaths) EXPECT_GE(cut - died, 900);
}

TEST(Ao2Observer, ThePaceSetsHowOftenItCuts) {
  std::map<std::string, std::size_t> cuts;
  for (const char* pace : {"calm", "normal", "fast"}) {
    Ao2Rules rules;
    rules.pace = pace;
    MatchRun run;
    run_match(run, rules);
    cuts[pace] = run.switches.size();
  }
  EXPECT_LE(cuts["calm"], cuts["normal"]);
  EXPECT_LE(cuts["normal"], cuts["fast"]);
  EXPECT_LT(cuts["calm"], cuts["fast"]);
}

// Two players of each side on a line; `hp` and `alive` by slot.
Json tick(int tk, std::map<int, int> hp) {
  Json p = Json::array();
  const double x[] = {0, 0, 300, 3000, 3300};  // slots 1 and 2 (T) meet 3 (CT) near; 4 far
  for (int slot = 1; slot <= 4; ++slot) {
    int h = hp.count(slot) ? hp[slot] : 100;
    p.push_back({{"i", slot},
                 {"t", slot <= 2 ? 2 : 3},
                 {"al", h > 0 ? 1 : 0},
                 {"hp", h},
                 {"pos", {x[slot], 0, 0}},
                 {"ang", {0, slot <= 2 ? 0 : 180}}});
  }
  return {{"tk", tk}, {"pov", 0}, {"p", p}, {"o", Json::array()}, {"sm", Json::array()}};
}

TEST(Ao2Observer, HoldsTheDeadAndThenAvoidsTheKiller) {
  Ao2Observer e;
  e.on_roster({{"roster",
                {{{"i", 1}, {"sid", "11"}, {"t", 2}, {"tv", 0}, {"n", "one"}},
                 {{"i", 2}, {"sid", "12"}, {"t", 2}, {"tv", 0}, {"n", "two"}},
                 {{"i", 3}, {"sid", "13"}, {"t", 3}, {"tv", 0}, {"n", "three"}},
                 {{"i", 4}, {"sid", "14"}, {"t", 3}, {"tv", 0}, {"n", "four"}}}}});
  Ao2Rules rules;
  rules.death_hold_s = 1.5;
  auto first = e.on_tick(tick(10, {}), rules, 0);
  ASSERT_TRUE(first);
  e.commit({"11", "one", first->p, 0, "first"});  // watch "one"
  e.on_kill("11", "13");
  EXPECT_FALSE(e.on_tick(tick(20, {{1, 0}}), rules, 1000));  // he dies: held
  EXPECT_FALSE(e.on_tick(tick(30, {{1, 0}}), rules, 2400));
  auto cut = e.on_tick(tick(40, {{1, 0}}), rules, 2600);
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->reason, "gone");
  EXPECT_NE(cut->name, "three");  // the killer is passed over
  // Without the rule the killer, nearest to the action, is the cut.
  Ao2Observer plain;
  plain.on_roster({{"roster",
                    {{{"i", 1}, {"sid", "11"}, {"t", 2}, {"tv", 0}, {"n", "one"}},
                     {{"i", 3}, {"sid", "13"}, {"t", 3}, {"tv", 0}, {"n", "three"}}}}});
  rules.avoid_killer = false;
  rules.death_hold_s = 0;
  plain.on_tick(tick(10, {}), rules, 0);
  plain.commit({"11", "one", 0.5, 0, "first"});
  auto next = plain.on_tick(tick(20, {{1, 0}, {2, 0}}), rules, 1000);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->name, "three");
}

}  // namespace
}  // namespace tavrel
