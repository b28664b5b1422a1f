// The statistics of the running sidecar fed by the game feed over the network: a whole match
// becomes a final map, which the sidecar still has after a restart.
#include <gtest/gtest.h>

#include "base/json.hpp"
#include "tavrel_test_support.hpp"

namespace tavrel::testing {
namespace {

namespace fs = std::filesystem;
using Json = mokrel::Json;

// Parses without throwing: a reply that never came has an empty body and gives a discarded value,
// which fails the comparison in the test.
Json json_of(const HttpReply& r) { return Json::parse(r.body, nullptr, false); }

// Plays a match into the running server through the separate gamefeed program and waits for it to
// end. `extra` goes after the fixed arguments. The result is the exit code, or -1 when the program
// could not be started or ended without a code.
int run_feed(const Tavrel& server, const std::vector<std::string>& extra) {
  mokrel::platform::SpawnOptions o;
  o.program = (build_dir("MOKREL_BIN_DIR") / "gamefeed").string();
  o.args = {"--match",
            "--speed",
            "0",
            "--port",
            std::to_string(server.port()),
            "--harvester-port",
            std::to_string(server.harvester_port()),
            "--token",
            kFixtureToken};
  o.args.insert(o.args.end(), extra.begin(), extra.end());
  auto feed = mokrel::platform::spawn(o);
  if (!feed) return -1;
  auto exit = feed->wait();
  return exit && exit->code ? *exit->code : -1;
}

TEST(StatsSidecar, AFinishedMapSurvivesARestart) {
  TempDir media;
  auto server = std::make_unique<Tavrel>(media.path());
  ASSERT_TRUE(server->ready()) << server->output();
  EXPECT_EQ(json_of(get(server->port(), "/stats/maps")), Json::array());
  ASSERT_EQ(run_feed(*server, {"--rounds", "3"}), 0);
  Json maps = json_of(get(server->port(), "/stats/maps"));
  ASSERT_EQ(maps.size(), 1u) << maps.dump();
  EXPECT_EQ(maps[0]["status"], "final");
  EXPECT_EQ(maps[0]["rounds"], 3);
  std::string id = maps[0]["id"];
  // Kept as raw text, so the comparison after the restart is byte for byte.
  std::string figures = get(server->port(), "/stats/maps/" + id).body;
  std::string heat = get(server->port(), "/stats/maps/" + id + "/heat").body;
  Json stats = Json::parse(figures);
  EXPECT_EQ(stats["dll"], true);
  EXPECT_EQ(stats["players"].size(), 10u);
  EXPECT_EQ(Json::parse(heat)["rounds"].size(), 3u);
  // Checked while the first process still runs, so the file cannot be something written only at
  // shutdown.
  EXPECT_TRUE(fs::exists(media.path() / "tavrel" / "stats" / (id + ".json")));

  // The old process must be gone before the new one starts on the same folder. Assigning the new
  // pointer directly would construct the second server while the first was still running.
  server.reset();
  server = std::make_unique<Tavrel>(media.path());
  ASSERT_TRUE(server->ready()) << server->output();
  EXPECT_EQ(json_of(get(server->port(), "/stats/maps")), maps);
  EXPECT_EQ(get(server->port(), "/stats/maps/" + id).body, figures);
  EXPECT_EQ(get(server->port(), "/stats/maps/" + id + "/heat").body, heat);
  EXPECT_EQ(get(server->port(), "/stats/maps/" + id + "/heat?from=3").status, 200);
  EXPECT_EQ(get(server->port(), "/stats/maps/none").status, 404);
}

}  // namespace
}  // namespace tavrel::testing
