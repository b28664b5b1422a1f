/*
 * Runs the classic engine over the test support's match and checks its cuts, then covers the
 * commit contract, the settings, the console command and the model file header. run_match()
 * commits each switch as soon as it is decided, so the holds under test count from the previous
 * cut. The later tests build their own small inputs and share no state.
 */
#include "observers/observer_classic.hpp"

#include <gtest/gtest.h>

#include "testing/match_feed_test_support.hpp"

namespace tavrel {
namespace {

using Json = mokrel::Json;
using testing::match_frames;
using testing::match_ms;
using testing::match_post;

struct MatchRun {
  std::vector<CameraSwitch> switches;
  std::vector<bool> in_a_fight;  // the target had an enemy within range, or had just fought
};

// The whole match through the engine, every switch taken as sent.
MatchRun run_match(const ClassicTuning& t) {
  ClassicObserver engine;
  MatchRun run;
  for (std::size_t i = 0; i < match_frames().size(); ++i) {
    Json post = match_post(i);
    auto s = engine.observe(post, t, match_ms(match_frames()[i]));
    if (!s) continue;
    engine.commit(*s);
    run.switches.push_back(*s);
    // commit() leaves the scores alone, so this is still the score that won the cut. A score above
    // the default base of 0.05 means a duel, fight or kill share was added; the 1e-9 absorbs
    // rounding.
    run.in_a_fight.push_back(engine.scores().at(s->steam_id) > 0.05 + 1e-9);
  }
  return run;
}

// Three tunings replay the same match: one with the override on, and two with it off (1.0) that
// differ only in the hold, so their switch counts can be compared at the end.
TEST(ClassicObserver, FollowsTheDuelsOfTheMatchAndHoldsForMinHold) {
  struct Case {
    std::int64_t min_hold_ms;
    double hold_override;
  } cases[] = {{1500, 0.85}, {4000, 1.0}, {0, 1.0}};
  std::size_t switches_at_4000 = 0, switches_at_0 = 0;
  for (const auto& c : cases) {
    ClassicTuning t;
    t.min_hold_ms = c.min_hold_ms;
    t.hold_override = c.hold_override;
    MatchRun run = run_match(t);
    ASSERT_GE(run.switches.size(), 4u) << c.min_hold_ms;
    EXPECT_EQ(run.switches[0].reason, "first");
    int on_duels = 0;
    for (std::size_t i = 1; i < run.switches.size(); ++i) {
      const auto& s = run.switches[i];
      if (s.reason == "gone") continue;  // the watched player died: no hold
      // Every chosen cut goes to someone in a fight, and only after the hold.
      EXPECT_TRUE(run.in_a_fight[i]) << s.name << " at " << s.at_ms;
      ++on_duels;
      // An "override" cut may come before the hold ends, so only "lead" cuts are measured.
      if (s.reason == "lead") {
        EXPECT_GE(s.at_ms - run.switches[i - 1].at_ms, c.min_hold_ms) << s.name;
      }
      if (c.hold_override >= 1) {
        EXPECT_NE(s.reason, "override");
      }
    }
    EXPECT_GE(on_duels, 2) << c.min_hold_ms;
    if (c.min_hold_ms == 4000) switches_at_4000 = run.switches.size();
    if (c.min_hold_ms == 0) switches_at_0 = run.switches.size();
  }
  EXPECT_LT(switches_at_4000, switches_at_0);
}

// With nothing committed the engine still watches nobody, so the second post decides afresh. After
// the commit at 100 ms, the post at 200 ms is only 100 ms into the 1500 ms hold.
TEST(ClassicObserver, NothingChangesUntilASwitchIsCommitted) {
  ClassicObserver engine;
  ClassicTuning t;
  auto first = engine.observe(match_post(0), t, 0);
  ASSERT_TRUE(first);
  // Not sent (no script): the same decision comes again, and nothing is counted.
  auto again = engine.observe(match_post(1), t, 100);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->steam_id, first->steam_id);
  EXPECT_EQ(engine.log().sent(), 0u);
  engine.commit(*again);
  EXPECT_EQ(engine.log().sent(), 1u);
  EXPECT_EQ(engine.log().last()->name, again->name);
  EXPECT_FALSE(engine.observe(match_post(2), t, 200));
}

// A number out of range is clamped, so 0 frames becomes 1, while text in place of a number keeps
// the default 800. A null Json is no object and yields all defaults.
TEST(ClassicTuning, ReadsTheSettingsAndKeepsDefaultsForTheRest) {
  auto t = ClassicTuning::from_json(
      Json{{"minHoldMs", 2500}, {"switchConfirmFrames", 0}, {"duelDistanceThreshold", "far"}});
  EXPECT_EQ(t.min_hold_ms, 2500);
  EXPECT_EQ(t.confirm_frames, 1);
  EXPECT_EQ(t.duel_distance, 800);
  EXPECT_EQ(ClassicTuning::from_json(Json()).switch_margin, 0.12);
}

TEST(SpectateCommand, OnlyFromASteamId) {
  EXPECT_EQ(spectate_command("76561198000000003"), "spec_player_by_accountid 39734275");
  for (const char* bad : {"", "7656119800000000a", "1; quit", "123456789012345678901", "-5"})
    EXPECT_FALSE(spectate_command(bad)) << bad;
}

// Each bad file breaks one thing, so the expected message shows which check caught it. Byte 8
// holds the version and byte 12 is part of the length; the payload starts at 16, and blanking it
// with as many spaces keeps the length valid, so only the JSON check can fail.
TEST(ObserverModel, HeaderChecks) {
  std::string good = write_observer_model(ModelEngine::classic, "m", {{"duel", 0.7}});
  auto m = read_observer_model(good, ModelEngine::classic);
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->weight("duel", 0), 0.7);
  EXPECT_EQ(m->weight("kill", 0.9), 0.9);
  std::string wrong_version = good, short_length = good,
              bad_weight = write_observer_model(ModelEngine::classic, "m", {{"duel", 11}});
  wrong_version[8] = 2;
  short_length[12] = static_cast<char>(short_length[12] + 1);
  struct Case {
    std::string bytes;
    ModelEngine engine;
    const char* error;
  } cases[] = {
      {"AO2-MODEL", ModelEngine::ao2, "model too small (9 bytes)"},
      {std::string(40, 'x'), ModelEngine::classic, "not an observer model (bad magic)"},
      {wrong_version, ModelEngine::classic, "model format version 2 is not supported"},
      {good, ModelEngine::ao2, "this model is for the classic engine"},
      {short_length, ModelEngine::classic, "model length does not match its header"},
      {good.substr(0, 16) + std::string(good.size() - 16, ' '), ModelEngine::classic,
       "model payload is not a JSON object"},
      {bad_weight, ModelEngine::classic, "model weight duel: expected a number from 0 to 10"},
  };
  for (const auto& c : cases) {
    auto r = read_observer_model(c.bytes, c.engine);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error(), c.error);
  }
}

}  // namespace
}  // namespace tavrel
