#include "game/gsi_post.hpp"

#include <gtest/gtest.h>

#include "serverkit/network_json.hpp"
#include "testing/tavrel_test_support.hpp"

namespace tavrel {
namespace {

TEST(GsiPost, RecordedPostsPassWithTheirToken) {
  for (auto& f : testing::gsi_fixtures()) {
    auto p = read_gsi_post(testing::read_bytes(f), testing::kFixtureToken);
    EXPECT_EQ(p.status, 200) << f;
    EXPECT_EQ(read_gsi_post(testing::read_bytes(f), "vintor").status, 401) << f;
  }
  auto live =
      read_gsi_post(testing::read_fixture("gsi/04-round-live.json"), testing::kFixtureToken);
  EXPECT_EQ(live.game.map_name, "de_dust2");
  EXPECT_EQ(live.game.map_phase, "live");
  EXPECT_EQ(live.game.round_phase, "live");
  EXPECT_EQ(live.game.player_steam_id, "11111111111111111");
  EXPECT_EQ(live.game.player_team, "CT");
  auto over = read_gsi_post(testing::read_fixture("gsi/06-round-over-ct-win-defused.json"),
                            testing::kFixtureToken);
  EXPECT_EQ(over.game.round, 1);
  EXPECT_EQ(over.game.score_ct, 1);
  EXPECT_EQ(over.game.score_t, 0);
  EXPECT_EQ(over.game.round_phase, "over");
  // The game's series (a single map: none to win) and its client.
  EXPECT_EQ(over.game.series_ct, 0);
  EXPECT_EQ(over.game.series_t, 0);
  EXPECT_EQ(over.game.series_to_win, 0);
  EXPECT_EQ(over.game.provider_id, "11111111111111111");
  auto menu = read_gsi_post(testing::read_fixture("gsi/01-menu.json"), testing::kFixtureToken);
  EXPECT_EQ(menu.game.map_name, "");
  EXPECT_EQ(menu.game.round_phase, "");
}

// A spectator's members: each round's winning side, the countdown's phase; a round key that is
// no round number is left out.
TEST(GsiPost, ASpectatorsRoundWinsAndCountdown) {
  std::string body = R"({"provider":{"steamid":76561198000000001},"map":{"name":"de_nuke",
    "round_wins":{"1":"ct_win_elimination","2":"t_win_bomb","3":"ct_win_defuse","x":"t_win_time",
    "0":"t_win_time","12345":"t_win_time","4":"draw"}},"phase_countdowns":{"phase":"timeout_ct"},
    "auth":{"token":")" +
                     std::string(testing::kFixtureToken) + R"("}})";
  auto p = read_gsi_post(body, testing::kFixtureToken);
  ASSERT_EQ(p.status, 200);
  EXPECT_EQ(p.game.round_wins, (std::map<int, std::string>{{1, "CT"}, {2, "T"}, {3, "CT"}}));
  EXPECT_EQ(p.game.countdown_phase, "timeout_ct");
  EXPECT_EQ(p.game.provider_id, "76561198000000001");
}

// Nesting is bounded while the post is read: a post at the limit passes, one level more is
// refused as not JSON, in lists and in objects alike.
TEST(GsiPost, NestingDepthIsBounded) {
  // `levels` containers, each holding the next, the innermost holding 1.
  auto nested = [](std::size_t levels, const std::string& open, const std::string& close) {
    std::string s;
    for (std::size_t i = 0; i < levels; ++i) s += open;
    s += "1";
    for (std::size_t i = 0; i < levels; ++i) s += close;
    return s;
  };
  auto post = [](const std::string& x) { return R"({"auth":{"token":"vintor"},"x":)" + x + "}"; };
  const std::size_t below = serverkit::kMaxJsonDepth - 1;  // the post's own object is a level
  struct Case {
    std::string body;
    int status;
  } cases[] = {
      {post(nested(below, "[", "]")), 200},
      {post(nested(below + 1, "[", "]")), 400},
      {post(nested(below, R"({"a":)", "}")), 200},
      {post(nested(below + 1, R"({"a":)", "}")), 400},
      {post(nested(below + 1, R"([{"a":)", "}]")), 400},
  };
  for (auto& c : cases)
    EXPECT_EQ(read_gsi_post(c.body, "vintor").status, c.status) << c.body.size();
}

TEST(GsiPost, TokenRules) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view body;
    int status;
  } cases[] = {
      {R"({"auth":{"token":"vintor"}})", 200},
      {R"({"auth":{"token":"vintorx"}})", 401},
      {R"({"auth":{"token":"vinto"}})", 401},
      {R"({"auth":{"token":"VINTOR"}})", 401},
      {R"({"auth":{}})", 401},
      {R"({"auth":{"token":null}})", 401},
      {R"({})", 401},
      {R"("vintor")", 400},
      {R"({"auth":{"token":"vintor"})", 400},
      {R"({"auth":{"token":"vintor"}} x)", 400},
      {"\xEF\xBB\xBF"
       R"({"auth":{"token":"vintor"}})",
       400},  // relayed as is, no parser takes it
      {"{\"auth\":{\"token\":\"vintor\"}}\0 and what the parser never reads"sv, 400},
      {R"({"auth":[{"token":"vintor"}]})", 401},
      {R"({"auth":{"token":["vintor"]}})", 401},
      {R"({"player":{"auth":{"token":"vintor"}}})", 401},
      {R"({"auth":{"token":"wrong"},"auth":{"token":"vintor"}})", 200},  // the last one counts
  };
  for (auto& c : cases) EXPECT_EQ(read_gsi_post(c.body, "vintor").status, c.status) << c.body;
  auto p = read_gsi_post(
      R"({"map":{"team_ct":{"name":"Blue","score":4},"name":"de_nuke","round":7,"team_t":{"score":2}},)"
      R"("round":{"phase":"live"},"player":{"steamid":76561197984957085,"name":"x","state":{"score":9}},)"
      R"("allplayers":{"1":{"team":"T","name":"y"}},"auth":{"token":"vintor"}})",
      "vintor");
  EXPECT_EQ(p.game.map_name, "de_nuke");
  EXPECT_EQ(p.game.round, 7);
  EXPECT_EQ(p.game.score_ct, 4);
  EXPECT_EQ(p.game.score_t, 2);
  EXPECT_EQ(p.game.round_phase, "live");
  EXPECT_EQ(p.game.player_steam_id, "76561197984957085");  // an unquoted id keeps every digit
  EXPECT_EQ(p.game.player_name, "x");
  EXPECT_EQ(p.game.player_team, "");
  EXPECT_EQ(p.game.teams, (std::map<std::string, std::string>{{"1", "T"}}));  // each player's side
  // With no expected token configured nothing is accepted.
  EXPECT_EQ(read_gsi_post(R"({"auth":{"token":""}})", "").status, 401);
}

}  // namespace
}  // namespace tavrel
