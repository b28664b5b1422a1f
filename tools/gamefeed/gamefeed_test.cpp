/*
 * Checks the synthetic match in two ways: the frames that synthetic_match builds, and what
 * gsi_body, MirvScript and MemoryReader make of the same frames. The default match is built once
 * by match() and shared; tests that need another length or their own copy build one. Posts are
 * compared with recorded fixtures by structure, and the channels with one another by value.
 * Scripts and readers keep state between calls, so a test feeds them frames in order and switches
 * a script's output on before the first frame.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "channels.hpp"
#include "match.hpp"
#include "test_support.hpp"

namespace gamefeed {
namespace {

using mokrel::testing::fixture;
using mokrel::testing::read_file;
using Json = nlohmann::ordered_json;

// Built on first use and then shared by the tests, so the default match is simulated once for
// them.
const std::vector<Frame>& match() {
  static const std::vector<Frame> frames = synthetic_match();
  return frames;
}

std::vector<Json> lines_of(const std::vector<std::string>& lines) {
  std::vector<Json> out;
  for (const auto& l : lines) out.push_back(Json::parse(l));
  return out;
}

TEST(SyntheticMatch, IsAWholeMatchOnMirageAndAlwaysTheSame) {
  const auto& frames = match();
  ASSERT_GT(frames.size(), 1000u);
  // A freshly built match gives the same post byte for byte, because the simulator's random
  // generator starts from a fixed seed.
  EXPECT_EQ(gsi_body(frames[700], &frames[699], "t"),
            gsi_body(synthetic_match()[700], &frames[699], "t"));
  const GameState& last = frames.back().state;
  EXPECT_EQ(last.map, "de_mirage");
  EXPECT_EQ(last.round, 3);
  EXPECT_EQ(last.round_wins,
            (std::vector<std::string>{"ct_win_defuse", "t_win_elimination", "t_win_bomb"}));
  std::set<std::uint64_t> ids;
  std::set<std::string> names;
  for (const auto& p : last.players) ids.insert(p.steam_id), names.insert(p.name);
  EXPECT_EQ(ids.size(), 10u);
  EXPECT_EQ(names.size(), 10u);
  std::map<std::string, int> events;
  for (const auto& f : frames)
    for (const auto& e : f.events) ++events[e.name];
  for (const char* name : {"item_purchase", "grenade_thrown", "smokegrenade_detonate",
                           "flashbang_detonate", "player_hurt", "player_death", "bomb_planted",
                           "bomb_defused", "bomb_exploded", "round_end", "weapon_fire"})
    EXPECT_GT(events[name], 0) << name;
  EXPECT_EQ(events["round_end"], 3);
  // The scripted plans hold 8, 7 and 7 kills. A bomb blast raises no player_death when no round
  // count is given, so the sum is exact.
  EXPECT_EQ(events["player_death"], 8 + 7 + 7);
  // Ticks and game time move forward frame by frame.
  for (std::size_t i = 1; i < frames.size(); ++i) {
    ASSERT_EQ(frames[i].tick - frames[i - 1].tick, kTicksPerFrame);
    // Comparing doubles exactly works here because frame_at derives cur_time from the tick by this
    // same division.
    ASSERT_EQ(frames[i].cur_time, frames[i].tick / double(kTickRate));
  }
}

// A whole match: the scripted rounds over again, the sides changed after twelve, the end told
// on every channel the statistics read.
TEST(SyntheticMatch, AWholeMatchChangesSidesAndEnds) {
  auto frames = synthetic_match(14);
  std::map<std::string, int> events;
  for (const auto& f : frames)
    for (const auto& e : f.events) ++events[e.name];
  EXPECT_EQ(events["round_end"], 14);
  EXPECT_EQ(events["cs_win_panel_match"], 1);
  const GameState& last = frames.back().state;
  EXPECT_EQ(last.map_phase, "gameover");
  EXPECT_EQ(last.round, 14);
  EXPECT_EQ(last.player(1)->team, Side::t);  // kestrel began as CT
  EXPECT_EQ(last.player(8)->team, Side::ct);
  // Each team keeps its score across the half: kestrel's won 4 of the first twelve rounds as
  // CT and the 14th as T, KOVA's the other 8 as T and the 13th as CT.
  EXPECT_EQ(last.score_t, 5);
  EXPECT_EQ(last.score_ct, 9);
  // The first three rounds are the scripted ones.
  auto classic = synthetic_match();
  EXPECT_EQ(gsi_body(frames[700], &frames[699], "t"), gsi_body(classic[700], &classic[699], "t"));
  // Three rounds by count are the scripted ones too, but a positive count ends in gameover where
  // the default match stays live.
  EXPECT_EQ(synthetic_match(3).back().state.map_phase, "gameover");
}

// Our posts look like the recorded ones: the same member order, the same members with the
// same kinds of value wherever the recording has them, the same text layout.
TEST(SyntheticMatch, PostsHaveTheShapeOfTheRecordedOnes) {
  struct Case {
    const char* file;
    const char* map_phase;
    const char* round_phase;
  } cases[] = {{"04-round-live.json", "live", "live"},
               {"03-freezetime-activity-textinput.json", "live", "freezetime"},
               {"05-bomb-planted-added-round-bomb.json", "live", "live"},
               {"06-round-over-ct-win-defused.json", "live", "over"},
               {"07-round-over-t-win-exploded.json", "live", "over"}};
  const auto& frames = match();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    std::string recorded_text = read_file(fixture(std::string("gsi/") + c.file));
    Json recorded = Json::parse(recorded_text);
    // Starts at 1 because the post needs the frame before it for its deltas. A fixture with "bomb"
    // in its name also needs a planted bomb; the two round-over fixtures lack the word and stop at
    // the same frame. That is enough, since kinds of value are compared and not the values.
    std::size_t i = 1;
    while (i < frames.size() && !(frames[i].state.map_phase == c.map_phase &&
                                  frames[i].state.round_phase == c.round_phase &&
                                  (std::string(c.file).find("bomb") == std::string::npos ||
                                   frames[i].state.bomb_planted())))
      ++i;
    ASSERT_LT(i, frames.size());
    std::string text = gsi_body(frames[i], &frames[i - 1], "CCWJu64ZV3JHDT8hZc");
    Json ours = Json::parse(text);
    EXPECT_EQ(text.substr(0, 3), "{\n\t");
    EXPECT_NE(text.find("\"appid\": 730"), std::string::npos);
    EXPECT_NE(text.back(), '\n');
    // ordered_json keeps members as written, so the first and the last can be tested; plain
    // nlohmann::json would sort them by name.
    EXPECT_EQ(ours.items().begin().key(), "provider");
    EXPECT_EQ((--ours.end()).key(), "auth");
    // Every recorded member is in ours with the same kind, down to the leaves.
    std::function<void(const Json&, const Json&, const std::string&)> same_shape =
        [&](const Json& rec, const Json& got, const std::string& where) {
          // These depend on the moment or the inventory and not on the format: what changed since
          // the last post, and which weapons the watched player holds.
          if (where == "/previously" || where == "/added" || where == "/player/weapons") return;
          // type() tells integers from floats and from numbers written as text, so 40 and "40.0"
          // do not match. A failed ASSERT leaves this call of the lambda and not the test, so
          // sibling members are still compared.
          ASSERT_EQ(rec.type(), got.type()) << where;
          if (!rec.is_object()) return;
          for (auto& [k, v] : rec.items()) {
            // Has to come before got[k]: on a const Json, operator[] has no defined result for a
            // missing key.
            ASSERT_TRUE(got.contains(k)) << where << "/" << k;
            same_shape(v, got[k], where + "/" + k);
          }
        };
    same_shape(recorded, ours, "");
    // Members the recording and we both have stand in the same order.
    std::vector<std::string> rec_keys, our_keys;
    // The delta members are left out of both lists because their presence depends on the frame,
    // not on the format.
    for (auto& [k, v] : recorded.items())
      if (k != "previously" && k != "added") rec_keys.push_back(k);
    for (auto& [k, v] : ours.items())
      if (recorded.contains(k) && k != "previously" && k != "added") our_keys.push_back(k);
    EXPECT_EQ(rec_keys, our_keys);
    EXPECT_EQ(ours["map"]["name"], "de_mirage");
    EXPECT_EQ(ours["allplayers"].size(), 10u);
    EXPECT_TRUE(ours["allplayers"].begin().value()["observer_slot"].is_number());
  }
}

// The three channels tell the same match: the same players, the same health, the same kills.
TEST(SyntheticMatch, TheThreeChannelsAgree) {
  const auto& frames = match();
  MirvScript script;
  // Snapshots are off in a new script; this message turns them on before the first frame.
  script.receive(R"({"eventName":"stats","values":[true]})");
  MemoryReader reader;
  Json hello = Json::parse(reader.hello());
  EXPECT_EQ(hello["hello"], 1);
  EXPECT_EQ(hello["gameBuild"], 14108);
  std::map<std::string, int> kills_by_steam_id;
  int rosters = 0, ticks = 0, snaps = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Frame& f = frames[i];
    Json post = Json::parse(gsi_body(f, i ? &frames[i - 1] : nullptr, "t"));
    for (const Json& m : lines_of(script.frame(f))) {
      if (m["eventName"] == "onGameEvent") {
        // The third value is itself JSON inside a string, hence the second parse. The post comes
        // from the same frame, and the kill that raised the event had brought the health to 0
        // before that frame was stored.
        Json death = Json::parse(m["values"][2].get<std::string>());
        ++kills_by_steam_id[death["attacker_steamid"].get<std::string>()];
        // An id missing from the post would give null here, not an exception, and so fail the
        // comparison.
        EXPECT_EQ(post["allplayers"][death["user_steamid"].get<std::string>()]["state"]["health"],
                  0);
        EXPECT_EQ(post["allplayers"][death["user_steamid"].get<std::string>()]["name"],
                  death["user_name"]);
      } else if (m["eventName"] == "statssnap") {
        ++snaps;
        for (const Json& p : m["values"][0]["p"])
          EXPECT_EQ(post["allplayers"][p["sid"].get<std::string>()]["state"]["health"], p["hp"]);
      }
    }
    for (const auto& line : reader.frame(f)) {
      ASSERT_EQ(line.back(), '\n');
      Json m = Json::parse(line);
      if (m.contains("roster")) {
        ++rosters;
        int players = 0;
        for (const Json& r : m["roster"]) {
          if (r["t"] == 1) continue;
          ++players;
          EXPECT_EQ(post["allplayers"][r["sid"].get<std::string>()]["name"], r["n"]);
        }
        EXPECT_EQ(players, 10);
      } else {
        ++ticks;
        ASSERT_EQ(m["tk"], f.tick);
        ASSERT_EQ(m["p"].size(), 10u);
        for (const Json& p : m["p"]) {
          // The i of an entry is looked up as a slot, which leads to the Steam id that keys the
          // post.
          const Player* pl = f.state.player(p["i"]);
          ASSERT_NE(pl, nullptr);
          EXPECT_EQ(post["allplayers"][std::to_string(pl->steam_id)]["state"]["health"], p["hp"]);
          EXPECT_EQ(post["allplayers"][std::to_string(pl->steam_id)]["state"]["money"], p["m"]);
        }
        // The observer watches the player the post reports.
        ASSERT_EQ(m["o"].size(), 1u);
        EXPECT_EQ(m["o"][0]["tg"], f.state.spectated);
        EXPECT_EQ(post["player"]["steamid"],
                  std::to_string(f.state.player(f.state.spectated)->steam_id));
        EXPECT_EQ(m["c4"].is_null(), !f.state.bomb_planted());
      }
    }
  }
  EXPECT_EQ(rosters, 1);  // the names never change
  EXPECT_EQ(ticks, int(frames.size()));
  EXPECT_GT(snaps, 100);
  // Totals need no previous frame. For a player without a kill, operator[] on the map supplies the
  // 0 that match_stats would show.
  Json last = Json::parse(gsi_body(frames.back(), nullptr, "t"));
  int total = 0;
  for (auto& [sid, p] : last["allplayers"].items()) {
    EXPECT_EQ(p["match_stats"]["kills"], kills_by_steam_id[sid]) << p["name"];
    total += p["match_stats"]["kills"].get<int>();
  }
  EXPECT_EQ(total, 22);
  EXPECT_EQ(last["map"]["team_ct"]["score"], 1);
  EXPECT_EQ(last["map"]["team_t"]["score"], 2);
}

TEST(SyntheticMatch, ObserverEventsGoOutOnlyWhileSwitchedOn) {
  // Two scripts see the same frames, one without any message and one with ao2 on. Comparing the
  // whole map for the first shows that nothing but the 22 kills goes out unasked.
  MirvScript off, ao2;
  ao2.receive(R"({"eventName":"ao2","values":[true]})");
  std::map<std::string, int> seen_off, seen_ao2;
  for (const auto& f : match()) {
    for (const Json& m : lines_of(off.frame(f))) ++seen_off[m["eventName"]];
    for (const Json& m : lines_of(ao2.frame(f))) ++seen_ao2[m["eventName"]];
  }
  EXPECT_EQ(seen_off, (std::map<std::string, int>{{"onGameEvent", 22}}));
  EXPECT_EQ(seen_ao2["onGameEvent"], 22);
  EXPECT_GT(seen_ao2["ao2ev"], 20);
  EXPECT_EQ(seen_ao2.count("statssnap"), 0u);
}

// The game runs the spectate commands the sidecar sends through the script: the camera goes
// to the player with that account number; other commands and malformed ones leave it.
TEST(SyntheticMatch, SpectateCommandsMoveTheCamera) {
  const auto frames = synthetic_match();
  const GameState& start = frames.front().state;
  const Player& third = start.players.at(2);
  // The account number is the low 32 bits of the 64-bit Steam id; for the third player that is
  // 32784419.
  std::string account = std::to_string(third.steam_id & 0xffffffffull);
  auto exec = [](const std::string& cmd) {
    return OJson{{"eventName", "exec"}, {"values", {cmd}}}.dump();
  };
  // The first message is a complete command with a known account. The others fail one condition at
  // a time: unknown number, trailing letter, value above 32 bits, another command, a number in
  // place of the string, no values, no JSON.
  struct Case {
    std::string message;
    int watched;  // the slot watched afterwards
  } cases[] = {
      {exec("spec_player_by_accountid " + account), third.slot},
      {exec("spec_player_by_accountid 12"), start.spectated},  // nobody has that account
      {exec("spec_player_by_accountid " + account + "x"), start.spectated},
      {exec("spec_player_by_accountid 99999999999"), start.spectated},
      {exec("spec_player " + account), start.spectated},
      {exec("xray_enable 1"), start.spectated},
      {OJson{{"eventName", "exec"}, {"values", {7}}}.dump(), start.spectated},
      {R"({"eventName":"exec"})", start.spectated},
      {"not json", start.spectated},
  };
  for (const auto& c : cases) {
    MirvScript script;
    script.receive(c.message);
    GameState s = start;
    // A message can fall through in two places, when the script yields no account or when no
    // player has it; in both cases the watched slot has to stay as it was.
    if (auto a = script.spectated_account()) spectate_account(s, *a);
    EXPECT_EQ(s.spectated, c.watched) << c.message;
  }
  // The latest command counts.
  MirvScript script;
  script.receive(exec("spec_player_by_accountid " + account));
  script.receive(exec("spec_player_by_accountid " +
                      std::to_string(start.players.at(5).steam_id & 0xffffffffull)));
  GameState s = start;
  spectate_account(s, *script.spectated_account());
  EXPECT_EQ(s.spectated, start.players.at(5).slot);
}

}  // namespace
}  // namespace gamefeed
