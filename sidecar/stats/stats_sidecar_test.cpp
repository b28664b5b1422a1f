// The statistics of the running sidecar fed over the network: a whole match from the game feed
// becomes a final map, which the sidecar still has after a restart; a player's own game whose
// sidecar is killed in the middle of a map keeps that map whole, and every map before it.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>

#include <fstream>
#include <thread>

#include "base/json.hpp"
#include "stats/stats_posts_support.hpp"
#include "testing/tavrel_test_support.hpp"

namespace tavrel::testing {
namespace {

namespace fs = std::filesystem;
using Json = mokrel::Json;

Json json_of(const HttpReply& r) { return Json::parse(r.body, nullptr, false); }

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
  std::string figures = get(server->port(), "/stats/maps/" + id).body;
  std::string heat = get(server->port(), "/stats/maps/" + id + "/heat").body;
  Json stats = Json::parse(figures);
  EXPECT_EQ(stats["dll"], true);
  EXPECT_EQ(stats["players"].size(), 10u);
  EXPECT_EQ(Json::parse(heat)["rounds"].size(), 3u);
  EXPECT_TRUE(fs::exists(media.path() / "tavrel" / "stats" / (id + ".json")));

  server.reset();
  server = std::make_unique<Tavrel>(media.path());
  ASSERT_TRUE(server->ready()) << server->output();
  EXPECT_EQ(json_of(get(server->port(), "/stats/maps")), maps);
  EXPECT_EQ(get(server->port(), "/stats/maps/" + id).body, figures);
  EXPECT_EQ(get(server->port(), "/stats/maps/" + id + "/heat").body, heat);
  EXPECT_EQ(get(server->port(), "/stats/maps/" + id + "/heat?from=3").status, 200);
  EXPECT_EQ(get(server->port(), "/stats/maps/none").status, 404);
}

void post_all(const Tavrel& server, const std::vector<std::string>& bodies) {
  for (const auto& b : bodies)
    ASSERT_EQ(http_request(server.port(), http::verb::post, "/gsi", b).status, 200);
}

TEST(StatsSidecar, AMapWhoseSidecarWasKilledIsStoredWhole) {
  TempDir media;
  KilledSession session = killed_session();
  auto server = std::make_unique<Tavrel>(media.path());
  ASSERT_TRUE(server->ready()) << server->output();
  post_all(*server, session.before);
  Json before = json_of(get(server->port(), "/stats/maps"));
  ASSERT_EQ(before.size(), 2u) << before.dump();
  EXPECT_EQ(before[1]["live"], true);
  EXPECT_EQ(before[1]["rounds"], 2);

  server.reset();  // SIGKILL: nothing is written on the way out
  server = std::make_unique<Tavrel>(media.path());
  ASSERT_TRUE(server->ready()) << server->output();
  Json stopped = json_of(get(server->port(), "/stats/maps"));
  ASSERT_EQ(stopped.size(), 2u) << stopped.dump();
  EXPECT_EQ(stopped[1]["status"], "unfinished");  // until the game's posts continue it
  EXPECT_EQ(stopped[1]["score"], Json::parse("[1,1]"));

  post_all(*server, session.after);
  Game& g = session.game;  // round 6 goes to T and the game ends
  g.live();
  g.p.round += 1, g.p.t += 1, g.p.phase = "gameover", g.p.round_phase = "over", g.p.win = "T";
  g.post();
  post_all(*server, g.take());
  Json maps = json_of(get(server->port(), "/stats/maps"));
  ASSERT_EQ(maps.size(), 2u) << maps.dump();
  EXPECT_EQ(maps[0]["id"], before[0]["id"]);
  EXPECT_EQ(maps[0]["map"], "dust2");
  EXPECT_EQ(maps[0]["status"], "unfinished");
  EXPECT_EQ(maps[0]["score"], Json::parse("[0,1]"));
  EXPECT_EQ(maps[1]["id"], before[1]["id"]);
  EXPECT_EQ(maps[1]["status"], "final");
  EXPECT_EQ(maps[1]["rounds"], 6);
  EXPECT_EQ(maps[1]["score"], Json::parse("[2,4]"));
  std::string id = maps[1]["id"];
  Json heat = json_of(get(server->port(), "/stats/maps/" + id + "/heat"));
  ASSERT_EQ(heat["rounds"].size(), 6u);
  EXPECT_EQ(heat["rounds"][3]["winner"], nullptr);  // round 4: nobody saw it played
  Json figures = json_of(get(server->port(), "/stats/maps/" + id));
  EXPECT_EQ(figures["rounds"], 6);
  ASSERT_EQ(figures["players"].size(), 1u);

  // What is on disk is what the sidecar said.
  server.reset();
  server = std::make_unique<Tavrel>(media.path());
  ASSERT_TRUE(server->ready()) << server->output();
  EXPECT_EQ(json_of(get(server->port(), "/stats/maps")), maps);
}

// A folder of its own disk: a small tmpfs mounted in a mount namespace of this test process
// alone (which the sidecar it starts inherits), removed at the end. Needs the right to mount;
// without it the test is skipped.
struct SmallDisk {
  fs::path at;
  bool mounted = false;
  explicit SmallDisk(fs::path where) : at(std::move(where)) {
    fs::create_directories(at);
    if (::unshare(CLONE_NEWNS) != 0) return;
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
    mounted = ::mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallDisk() {
    if (mounted) ::umount2(at.c_str(), MNT_DETACH);
  }
  // Fills the disk to the last byte.
  void fill() {
    std::ofstream f(at / "filler", std::ios::binary);
    std::string block(4096, 'x');
    while (f.write(block.data(), block.size())) f.flush();
  }
};

TEST(StatsSidecar, AMapDecidedOnAFullDiskIsSaidAndStoredOnceThereIsRoom) {
  TempDir media;
  SmallDisk disk(media.path() / "tavrel" / "stats");
  if (!disk.mounted) GTEST_SKIP() << "no right to mount a tmpfs here";
  disk.fill();
  auto server = std::make_unique<Tavrel>(media.path());
  ASSERT_TRUE(server->ready()) << server->output();
  Game g(Post{.map = "de_mirage"});
  g.rounds("C! T. C!");
  g.freeze();
  g.live();
  g.p.round += 1, g.p.ct += 1, g.p.phase = "gameover", g.p.round_phase = "over", g.p.win = "CT";
  g.post();
  post_all(*server, g.take());
  Json maps = json_of(get(server->port(), "/stats/maps"));
  ASSERT_EQ(maps.size(), 1u) << maps.dump();
  EXPECT_EQ(maps[0]["status"], "final");
  EXPECT_EQ(maps[0]["notStored"], "disk.full");
  std::string id = maps[0]["id"];
  Json status = json_of(get(server->port(), "/status"));
  EXPECT_EQ(status["notStored"],
            Json::parse(R"([{"file":"stats/)" + id + R"(.json","code":"disk.full"}])"));
  EXPECT_FALSE(fs::exists(disk.at / (id + ".json")));

  // Room again: the sidecar writes the map within seconds, with no post to make it.
  fs::remove(disk.at / "filler");
  for (int i = 0; i < 300; ++i) {
    if (json_of(get(server->port(), "/stats/maps"))[0]["notStored"].is_null()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  maps = json_of(get(server->port(), "/stats/maps"));
  EXPECT_EQ(maps[0]["notStored"], nullptr);
  EXPECT_EQ(json_of(get(server->port(), "/status"))["notStored"], Json::array());
  EXPECT_TRUE(fs::exists(disk.at / (id + ".json")));
  server.reset();
  server = std::make_unique<Tavrel>(media.path());
  ASSERT_TRUE(server->ready()) << server->output();
  EXPECT_EQ(json_of(get(server->port(), "/stats/maps")), maps);
}

}  // namespace
}  // namespace tavrel::testing
