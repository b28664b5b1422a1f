#include "features/replays.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "features/features.hpp"
#include "test_support.hpp"
#include "testing/route_calls.hpp"

namespace tavrel {
namespace {

// The replay engine behind the feature endpoints, with the game and its clock given by hand.
class ReplaysTest : public ::testing::Test {
 protected:
  Features f{{}, {}, {}};
  GameView game;

  void SetUp() override {
    game.now_ms = 1'000'000;
    game.round = 2;  // the third round is on
    game.round_phase = "live";
    game.spectated_steam_id = "7001";
    game.teams = {{"7001", "CT"}, {"7002", "T"}, {"7003", "T"}, {"7004", "CT"}};
  }

  FeatureReply call(std::string_view method, std::string_view path, std::string_view body = "") {
    return testing::answer(f, {method, path, "", body}, game);
  }
  Json status() { return call("GET", "/replays/status").body; }
  void put(const Json& patch) {
    ASSERT_EQ(call("PUT", "/replays/settings", patch.dump()).status, 200) << patch;
  }
  void kill(const char* attacker, const char* victim, bool headshot = false) {
    auto name = [](std::string id) { return "p" + id.substr(3); };
    f.on_kill({{"attacker_steamid", attacker},
               {"attacker_name", name(attacker)},
               {"user_steamid", victim},
               {"user_name", name(victim)},
               {"weapon", "ak47"},
               {"headshot", headshot}},
              game);
  }
  void after(std::int64_t ms) { game.now_ms += ms; }
  // One PC with a connected OBS whose buffer runs and whose scene exists.
  void obs_ready() {
    put({{"enabled", true}, {"obs", {{"host", "127.0.0.1"}}}});
    ASSERT_EQ(call("POST", "/replays/obs/start-buffer").status, 200);
    ASSERT_EQ(call("POST", "/replays/obs/create-scene").status, 200);
  }
};

TEST_F(ReplaysTest, KillsOnAirAreRecordedOthersAreMissedCloseOnesJoin) {
  obs_ready();
  kill("7001", "7002", true);  // the watched player kills: on air
  Json c = status()["clips"][0];
  EXPECT_EQ(c["status"], "recording");
  EXPECT_EQ(c["round"], 3);
  EXPECT_EQ(c["side"], "CT");
  EXPECT_EQ(c["label"], "kill \u00b7 p1 \u2192 p2 \u00b7 ak47 \u00b7 headshot");
  EXPECT_EQ(c["lengthMs"], 1000 + 2000);
  EXPECT_EQ(c["score"], 30);
  EXPECT_FALSE(c.contains("tab"));  // OBS has no tabs
  EXPECT_TRUE(valid_clip_id(c["id"].get<std::string>()));

  after(1500);
  kill("7001", "7003");  // within the join window, still recording: the same clip
  after(1999);
  EXPECT_EQ(status()["clips"][0]["status"], "recording");
  after(1);
  Json joined = status()["clips"];
  ASSERT_EQ(joined.size(), 1u);
  EXPECT_EQ(joined[0]["status"], "ready");
  EXPECT_EQ(joined[0]["lengthMs"], 1000 + 1500 + 2000);
  EXPECT_EQ(joined[0]["label"], "multi \u00b7 p1 2K \u00b7 p2, p3 \u00b7 ak47 \u00b7 1 headshot");
  EXPECT_GE(joined[0]["score"].get<int>(), 40);

  kill("7002", "7004");  // nobody on air took part
  Json missed = status()["clips"][1];
  EXPECT_EQ(missed["status"], "missed");
  EXPECT_EQ(missed["side"], "T");
  EXPECT_EQ(missed["score"], 20);
  EXPECT_EQ(missed["label"], "kill \u00b7 p2 \u2192 p4 \u00b7 ak47");

  // Members of the wrong kind are read as absent, never thrown on.
  f.on_kill({{"attacker_steamid", 7002},
             {"attacker_name", "p2"},
             {"user_steamid", "7001"},
             {"user_name", "p1"},
             {"weapon", 5},
             {"headshot", 1},
             {"noscope", "yes"},
             {"penetrated", "1"}},
            game);
  Json odd = status()["clips"][2];
  EXPECT_EQ(odd["label"], "kill \u00b7 p2 \u2192 p1 \u00b7 ?");
  EXPECT_EQ(odd["score"], 20);
  after(3000);

  // A suicide and a kill by the world make no clip; neither does a kill while replays are off.
  kill("7003", "7003");
  f.on_kill({{"user_steamid", "7001"}, {"user_name", "p1"}, {"weapon", "world"}}, game);
  put({{"enabled", false}});
  kill("7001", "7002");
  EXPECT_EQ(status()["clips"].size(), 3u);
}

// A multi-kill is one attacker's kills; kills by others inside the join window, a trade among
// them, make their own clips and score as single kills.
TEST_F(ReplaysTest, OnlyOneAttackersKillsJoinAClip) {
  struct Kill {
    const char* attacker;
    const char* victim;
  };
  struct Case {
    const char* what;
    std::vector<Kill> kills;  // 500 ms apart, all inside the join window
    std::vector<std::string> labels;
  } cases[] = {
      {"three by one player",
       {{"7001", "7002"}, {"7001", "7003"}, {"7001", "7005"}},
       {"multi \u00b7 p1 3K \u00b7 p2, p3, p5 \u00b7 ak47"}},
      {"a kill and its trade (one CT, one T)",
       {{"7001", "7002"}, {"7003", "7001"}},
       {"kill \u00b7 p1 \u2192 p2 \u00b7 ak47", "kill \u00b7 p3 \u2192 p1 \u00b7 ak47"}},
      {"two team mates and a double",
       {{"7004", "7002"}, {"7001", "7003"}, {"7001", "7005"}},
       {"kill \u00b7 p4 \u2192 p2 \u00b7 ak47", "multi \u00b7 p1 2K \u00b7 p3, p5 \u00b7 ak47"}},
  };
  put({{"pcs", 2}, {"role", "main"}});  // every kill is recorded, on air or not
  obs_ready();
  for (const auto& c : cases) {
    ASSERT_EQ(call("POST", "/replays/clear").status, 200);
    for (const auto& k : c.kills) {
      kill(k.attacker, k.victim);
      after(500);
    }
    after(5000);
    Json clips = status()["clips"];
    ASSERT_EQ(clips.size(), c.labels.size()) << c.what << ": " << clips;
    for (std::size_t i = 0; i < clips.size(); ++i) {
      EXPECT_EQ(clips[i]["label"], c.labels[i]) << c.what;
      EXPECT_EQ(clips[i]["status"], "ready") << c.what;
      if (clips[i]["label"].get<std::string>().rfind("kill", 0) == 0) {
        EXPECT_EQ(clips[i]["score"], 20) << c.what;  // a single kill's score, no multi-kill bonus
      }
    }
  }
}

TEST_F(ReplaysTest, AClipTheOutputCannotSaveFails) {
  put({{"enabled", true}, {"obs", {{"host", "127.0.0.1"}}}});  // the replay buffer is off
  kill("7001", "7002");
  after(2000);
  Json c = status()["clips"][0];
  EXPECT_EQ(c["status"], "failed");
  EXPECT_EQ(c["error"], "the OBS replay buffer is off");
  EXPECT_EQ(c["errorCode"], "replays.buffer_off");
  // Another OBS address is another OBS: its buffer and scene start off.
  ASSERT_EQ(call("POST", "/replays/obs/start-buffer").status, 200);
  EXPECT_EQ(status()["obs"]["replayBuffer"], true);
  put({{"obs", {{"host", "10.0.0.9"}}}});
  EXPECT_EQ(status()["obs"]["replayBuffer"], false);
  // Without an address OBS is not connected and its set-up steps are refused.
  put({{"obs", {{"host", ""}}}});
  Json obs = status()["obs"];
  EXPECT_EQ(obs["connected"], false);
  EXPECT_EQ(obs["error"], "no address set");
  EXPECT_EQ(obs["errorCode"], "replays.no_address");
  EXPECT_EQ(call("POST", "/replays/obs/start-buffer").status, 409);
  EXPECT_EQ(call("POST", "/replays/obs/create-scene").status, 409);
}

TEST_F(ReplaysTest, EveryModeOfPcsRoleAndOutput) {
  struct Case {
    int pcs;
    const char* role;
    const char* output;
    const char* on_air_status;   // after the recording time
    const char* off_air_status;  // nullptr: no clip at all
    bool link, following;
  } cases[] = {
      {1, "main", "obs", "ready", "missed", false, false},
      {1, "replay", "obs", "ready", "missed", false, false},  // the role counts only with two PCs
      {1, "main", "vmix", "ready", "missed", false, false},
      {2, "main", "vmix", "ready", "ready", true, false},  // every kill becomes a clip
      {2, "main", "obs", "ready", "ready", true, false},
      {2, "replay", "vmix", nullptr, nullptr, true, true},  // the camera follows, no clips
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.pcs) + " " + k.role + " " + k.output);
    Features fresh{{}, {}, {}};
    std::swap(f, fresh);
    obs_ready();
    put({{"pcs", k.pcs},
         {"role", k.role},
         {"output", k.output},
         {"vmix", {{"host", "127.0.0.1"}}}});
    kill("7001", "7002");
    after(5000);
    kill("7003", "7004");
    after(5000);
    Json s = status();
    EXPECT_EQ(s["settings"]["pcs"], k.pcs);
    EXPECT_EQ(s["settings"]["role"], k.role);
    EXPECT_EQ(s["settings"]["output"], k.output);
    EXPECT_EQ(s.contains("link"), k.link);
    if (k.link) {
      EXPECT_EQ(s["link"]["connected"], false);
    }
    if (k.on_air_status) {
      ASSERT_EQ(s["clips"].size(), 2u);
      EXPECT_EQ(s["clips"][0]["status"], k.on_air_status);
      EXPECT_EQ(s["clips"][1]["status"], k.off_air_status);
    } else {
      EXPECT_TRUE(s["clips"].empty());
    }
    if (k.following) {
      EXPECT_EQ(s["following"]["name"], "p3");
      EXPECT_EQ(s["following"]["at"], game.now_ms - 5000);
      EXPECT_EQ(call("POST", "/replays/play-last").status, 409);
    } else {
      EXPECT_TRUE(s["following"].is_null());
    }
  }
  for (const char* bad :
       {R"({"pcs":3})", R"({"pcs":"2"})", R"({"role":"director"})", R"({"output":"ndi"})",
        R"({"obs":{"port":70000}})", R"({"vmix":{"host":"a b"}})",
        R"({"timings":{"crossfadeMs":1.5}})", R"({"timings":{"preRollMs":60001}})",
        R"({"cstvDelayMs":-1})", R"({"peer":{"id":1}})"}) {
    auto r = call("PUT", "/replays/settings", bad);
    EXPECT_EQ(r.status, 400) << bad;
    EXPECT_TRUE(r.body["error"].is_string()) << bad;
  }
  EXPECT_EQ(status()["settings"]["role"], "replay");  // refused changes changed nothing
}

TEST_F(ReplaysTest, VmixTabsMoveToTheArchiveWhenTheNextRoundGoesLive) {
  put({{"enabled", true}, {"output", "vmix"}, {"vmix", {{"host", "127.0.0.1"}}}});
  kill("7001", "7002");
  after(3000);
  Json s = status();
  EXPECT_EQ(s["vmix"]["replayInput"], 1);
  EXPECT_EQ(s["clips"][0]["tab"], "main");
  game.round = 3;
  game.round_phase = "freezetime";
  EXPECT_EQ(status()["clips"][0]["tab"], "main");
  game.round_phase = "live";
  EXPECT_EQ(status()["clips"][0]["tab"], "archive");
}

TEST_F(ReplaysTest, PlayStopAndClearChangeWhatPlays) {
  obs_ready();
  put({{"timings", {{"crossfadeMs", 500}}}});
  EXPECT_EQ(call("POST", "/replays/play-last").status, 409);  // nothing to play yet
  kill("7001", "7002");
  Json first = status()["clips"][0];
  EXPECT_EQ(call("POST", "/replays/play/" + first["id"].get<std::string>()).status,
            409);  // still recording
  after(10000);
  kill("7001", "7003");
  after(10000);
  game.round = 3;
  kill("7004", "7002");  // the next round's clip is still recording
  Json clips = status()["clips"];
  ASSERT_EQ(clips.size(), 3u);

  // Play last round: the ready clips of the latest round that has any, in order, the second
  // starting a crossfade before the first ends; then nothing.
  for (const char* method : {"POST", "GET"}) {
    SCOPED_TRACE(method);
    auto r = call(method, "/replays/play-last");
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(status()["playing"]["clipId"], clips[0]["id"]);
    after(2499);
    EXPECT_EQ(status()["playing"]["clipId"], clips[0]["id"]);
    after(1);
    EXPECT_EQ(status()["playing"]["clipId"], clips[1]["id"]);
    after(3000);
    EXPECT_TRUE(status()["playing"].is_null());
    game.now_ms -= 5500;
  }
  EXPECT_EQ(call("PUT", "/replays/play-last").status, 405);

  std::string id = clips[1]["id"];
  ASSERT_EQ(call("POST", "/replays/play/" + id).status, 200);
  EXPECT_EQ(status()["playing"]["clipId"], id);
  ASSERT_EQ(call("POST", "/replays/stop").status, 200);
  EXPECT_TRUE(status()["playing"].is_null());
  EXPECT_EQ(call("GET", "/replays/stop").status, 405);

  for (std::string bad : std::vector<std::string>{"", "..", "a%2Fb", "a/b", "x y", "<b>",
                                                  std::string(65, 'a'), "\xc3\xa9"})
    EXPECT_EQ(call("POST", "/replays/play/" + bad).status, 400) << bad;
  EXPECT_EQ(call("POST", "/replays/play/nosuch-1").status, 404);

  ASSERT_EQ(call("POST", "/replays/play/" + id).status, 200);
  ASSERT_EQ(call("POST", "/replays/clear").status, 200);
  Json s = status();
  EXPECT_TRUE(s["clips"].empty());
  EXPECT_TRUE(s["playing"].is_null());
  // A cleared clip cannot be played.
  EXPECT_EQ(call("POST", "/replays/play/" + id).status, 404);
}

// A full disk (here: a folder where replays.json goes) fails the request that changed what
// the file holds, instead of answering success.
TEST(ReplaysStore, AWriteThatFailsIsNoSuccess) {
  mokrel::testing::TempDir tmp;
  Features f(tmp.path(), {}, {});
  ASSERT_TRUE(f.load());
  auto call = [&](std::string_view method, std::string_view path, std::string_view body = "") {
    return testing::answer(f, {method, path, "", body}, GameView{});
  };
  ASSERT_EQ(call("PUT", "/replays/settings", R"({"obs":{"host":"127.0.0.1"}})").status, 200);
  std::filesystem::remove(tmp.path() / "replays.json");
  std::filesystem::create_directories(tmp.path() / "replays.json" / "in-the-way");
  FeatureReply r = call("POST", "/replays/obs/start-buffer");
  EXPECT_EQ(r.status, 500);
  EXPECT_NE(r.body.value("error", std::string()).find("replays.json not saved"), std::string::npos)
      << r.body;
  EXPECT_EQ(r.body.value("code", std::string()), "replays.not_saved");
  // Once the file can be written, the same request succeeds and the file holds it.
  std::filesystem::remove_all(tmp.path() / "replays.json");
  FeatureReply again = call("POST", "/replays/obs/create-scene");
  EXPECT_EQ(again.status, 200);
  EXPECT_TRUE(std::filesystem::is_regular_file(tmp.path() / "replays.json"));
}

TEST_F(ReplaysTest, PasswordsLeaveOnlyAsAMaskAndTheMaskKeepsThem) {
  auto r = call("PUT", "/replays/settings",
                R"({"obs":{"host":"127.0.0.1","port":4455,"password":"hunter2"}})");
  ASSERT_EQ(r.status, 200);
  const std::string mask(kPasswordMask);
  EXPECT_EQ(r.body["obs"]["password"], mask);
  EXPECT_EQ(status()["settings"]["obs"]["password"], mask);
  EXPECT_EQ(call("GET", "/replays/settings").body["obs"]["password"], mask);
  EXPECT_EQ(f.settings()["replays"]["obs"]["password"], "hunter2");
  for (const auto& shown : {status().dump(), call("GET", "/replays/settings").body.dump()})
    EXPECT_EQ(shown.find("hunter2"), std::string::npos);

  // The form sends the mask back with a new port: the password stays.
  put({{"obs", {{"host", "127.0.0.1"}, {"port", 4456}, {"password", mask}}}});
  EXPECT_EQ(f.settings()["replays"]["obs"]["password"], "hunter2");
  EXPECT_EQ(f.settings()["replays"]["obs"]["port"], 4456);
  put({{"obs", {{"password", "correct horse"}}}});
  EXPECT_EQ(f.settings()["replays"]["obs"]["password"], "correct horse");
  put({{"obs", {{"password", ""}}}});
  EXPECT_EQ(status()["settings"]["obs"]["password"], "");  // no password: nothing to hide
  // vMix: the same, and its tabs stay when the form's record lacks them.
  put({{"vmix", {{"mainTab", 3}}}});
  put({{"vmix", {{"host", "127.0.0.1"}, {"port", 8088}, {"password", "pw"}}}});
  EXPECT_EQ(status()["settings"]["vmix"]["password"], mask);
  EXPECT_EQ(status()["settings"]["vmix"]["mainTab"], 3);
}

TEST_F(ReplaysTest, TheVmixSearchIsCannedAndTheStatusCarriesWhatTheScreensRead) {
  Json found = call("GET", "/replays/vmix/find").body["found"];
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]["host"], "127.0.0.1");
  EXPECT_EQ(call("POST", "/replays/vmix/find").status, 405);
  Json s = status();
  for (auto* m : {"settings", "obs", "vmix", "mirvConnected", "playing", "clips", "following"})
    EXPECT_TRUE(s.contains(m)) << m;
  EXPECT_FALSE(s.contains("link"));
  EXPECT_EQ(s["settings"]["setupDone"], false);
  EXPECT_EQ(call("GET", "/replays/nosuch").status, 404);
}

}  // namespace
}  // namespace tavrel
