/*
 * Feeds recorded and handwritten bodies to read_gsi_post and checks the status and the extracted
 * map members. The recordings show that real posts pass with their own token and fail with
 * another; the table covers malformed bodies and misplaced tokens.
 */
#include "gsi_post.hpp"

#include <gtest/gtest.h>

#include "tavrel_test_support.hpp"

namespace tavrel {
namespace {

TEST(GsiPost, RecordedPostsPassWithTheirToken) {
  for (auto& f : testing::gsi_fixtures()) {
    auto p = read_gsi_post(testing::read_bytes(f), testing::kFixtureToken);
    EXPECT_EQ(p.status, 200) << f;
    EXPECT_EQ(read_gsi_post(testing::read_bytes(f), "vintor").status, 401) << f;
  }
  auto live = read_gsi_post(testing::read_bytes(testing::fixtures_dir() / "gsi" / "04-round-live.json"),
                            testing::kFixtureToken);
  EXPECT_EQ(live.map_name, "de_dust2");
}

TEST(GsiPost, TokenRules) {
  // 400 stands for text that isn't one complete JSON object, including trailing characters after
  // it. A proper object whose token is absent, nested elsewhere, not a string or different gives
  // 401.
  struct Case {
    const char* body;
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
      {R"({"auth":[{"token":"vintor"}]})", 401},
      {R"({"auth":{"token":["vintor"]}})", 401},
      {R"({"player":{"auth":{"token":"vintor"}}})", 401},
      {R"({"auth":{"token":"wrong"},"auth":{"token":"vintor"}})", 200},  // the last one counts
  };
  for (auto& c : cases) EXPECT_EQ(read_gsi_post(c.body, "vintor").status, c.status) << c.body;
  // The team's own "name" comes first in the text, so this proves that only map.name is taken, not
  // the first "name" found.
  auto p = read_gsi_post(R"({"map":{"team_ct":{"name":"Blue"},"name":"de_nuke","round":7},"auth":{"token":"vintor"}})",
                         "vintor");
  EXPECT_EQ(p.map_name, "de_nuke");
  EXPECT_EQ(p.round, 7);
  // With no expected token configured nothing is accepted.
  EXPECT_EQ(read_gsi_post(R"({"auth":{"token":""}})", "").status, 401);
}

}  // namespace
}  // namespace tavrel
