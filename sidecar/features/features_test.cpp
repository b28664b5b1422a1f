/*
 * Drives the feature endpoints through their routes with HTTP-like requests and checks the status,
 * the body, the messages meant for the game script and the files left on disk. Requests go through
 * two small helpers, one with a default game view and one with a view the test supplies. Restarts
 * are imitated by building a second object over the same temporary folder and loading it; tests
 * with an empty store folder run in memory. The observer engines are fed recorded match frames, as
 * game-state posts or as memory-reader lines, and the messages they return are compared with the
 * counts in their status records.
 */
#include "features/features.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "base/plovik_offsets.hpp"

#include "broken_store_files.hpp"
#include "channels.hpp"
#include "testing/match_feed_test_support.hpp"
#include "observers/observer_model.hpp"
#include "platform/stored_file.hpp"
#include "testing/route_calls.hpp"
#include "testing/tavrel_test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// Each pair of hex digits becomes one decimal number, in either letter case: #FF0080 gives FF=255,
// 00=0, 80=128. The order of the commands is part of the expectation, since whole vectors are
// compared.
TEST(XrayCommands, BuiltOnlyFromCheckedColours) {
  EXPECT_EQ(xray_commands(true, "#FF0080", "#00ff00", true),
            (std::vector<std::string>{"xray_enable 1", "xray_color_ct 255 0 128",
                                      "xray_color_t 0 255 0", "xray_smokes 1"}));
  // One bad colour empties the whole list, so not even the enable command goes out although the
  // other colour is valid. The samples cover too few digits, a non-hex digit, a missing #, one
  // extra character after six good digits, a newline that would start a second console command,
  // and no text at all.
  for (const char* bad : {"#fff", "#ff00zz", "ff0000", "#ff0000;", "#ff0000 ", "#ff0000\nquit", ""})
    EXPECT_TRUE(xray_commands(true, bad, "#000000", false).empty()) << bad;
}

// Sends a request with no query and a default game view. Tests that need the script connected or a
// clock use call_with instead.
FeatureReply call(Features& f, std::string_view method, std::string_view path,
                  std::string_view body = "") {
  return testing::answer(f, {method, path, "", body}, GameView{});
}

TEST(Features, ARefusedPutChangesNothing) {
  testing::TempDir tmp;
  Features f(tmp.path(), tmp.path() / "huds", tmp.path() / "libplovik.so");
  ASSERT_TRUE(f.load());
  // The first member is fine, the second is not: the record stays as it was.
  auto r = call(f, "PUT", "/ao2/settings", R"({"sightLock":false,"deathHold":"long"})");
  // The status alone would not show a half-applied record, so the next checks read the setting
  // back and look for a file. sightLock is still true, its value from before the request, although
  // false was a valid value for it.
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(call(f, "GET", "/ao2/settings").body["sightLock"], true);
  // A refused change must not reach the disk either; the load before it, finding no file, writes
  // none.
  EXPECT_FALSE(fs::exists(tmp.path() / "settings.json"));
}

TEST(Features, StoredFileIsReadBackAndABrokenOneIsReported) {
  testing::TempDir tmp;
  {
    // The inner scope destroys the first object before the next one loads, so the value read back
    // can only come from the file.
    Features f(tmp.path(), {}, {});
    ASSERT_TRUE(f.load());
    ASSERT_EQ(call(f, "PUT", "/xray/settings", R"({"enabled":true,"tColor":"#123456"})").status,
              200);
  }
  Features again(tmp.path(), {}, {});
  ASSERT_TRUE(again.load());
  EXPECT_EQ(call(again, "GET", "/xray/settings").body["tColor"], "#123456");

  // A member of the wrong kind in the file is dropped alone.
  std::ofstream(tmp.path() / "settings.json") << R"({"xray":{"enabled":"on","smokes":true}})";
  Features partly(tmp.path(), {}, {});
  ASSERT_TRUE(partly.load());
  EXPECT_EQ(call(partly, "GET", "/xray/settings").body["smokes"], false);

  // Text that does not parse makes load fail, yet the object stays usable: the PUT below is
  // accepted and saved over the defaults.
  std::ofstream(tmp.path() / "settings.json") << "{ broken";
  Features broken(tmp.path(), {}, {});
  EXPECT_FALSE(broken.load());
  // The broken file is kept aside, not overwritten by the next change.
  EXPECT_EQ(testing::read_bytes(tmp.path() / "settings.json.broken"), "{ broken");
  ASSERT_EQ(call(broken, "PUT", "/xray/settings", R"({"smokes":true})").status, 200);
  EXPECT_EQ(testing::read_bytes(tmp.path() / "settings.json.broken"), "{ broken");
  // Broken again, and the cameras' state too: the first copy kept aside stays as it was, and
  // the load names both files.
  std::ofstream(tmp.path() / "settings.json") << "{ broken again";
  // An empty array is valid JSON, but it is not accepted as camera state, so this file counts as
  // broken too.
  std::ofstream(tmp.path() / "cameras.json") << "[]";
  Features again_broken(tmp.path(), {}, {});
  auto loaded = again_broken.load();
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error().find("settings.json"), std::string::npos) << loaded.error();
  // Both names in one error show that load goes on to the state files after the settings have
  // failed, instead of stopping at the first problem.
  EXPECT_NE(loaded.error().find("cameras.json"), std::string::npos) << loaded.error();
  EXPECT_EQ(testing::read_bytes(tmp.path() / "settings.json.broken"), "{ broken");
  // The name .broken is already taken by the first copy, so the second gets the suffix -2 and
  // neither overwrites the other.
  EXPECT_EQ(testing::read_bytes(tmp.path() / "settings.json.broken-2"), "{ broken again");
}

// Each of the sidecar's own files, whatever stands in its place: the load answers at once (no
// wait on a FIFO, no read of /dev/zero), names the file, keeps the thing aside whole (a link as
// the link) and the next change writes a new file instead of over it.
TEST(Features, EachKindOfBrokenStoredFileIsKeptAsideAndSaid) {
  using mokrel::testing::StoredKind;
  // Each file name is combined with each kind of broken content in a fresh folder, so the expected
  // aside name is always the plain .broken one and never a numbered one.
  for (const char* name : {"settings.json", "cameras.json", "replays.json"}) {
    for (const auto& c : mokrel::testing::stored_cases()) {
      SCOPED_TRACE(std::string(name) + ": " + c.name);
      testing::TempDir tmp;
      const fs::path file = tmp.path() / name;
      mokrel::testing::make_stored(file, c.kind, mokrel::platform::kStateFileCap);
      // The kind is noted before load, because load renames the entry. symlink_status looks at the
      // link itself, where status would follow it and report the target.
      const auto kind = fs::symlink_status(file).type();
      Features f(tmp.path(), {}, {});
      auto loaded = f.load();
      ASSERT_FALSE(loaded);
      EXPECT_NE(loaded.error().find(name), std::string::npos) << loaded.error();
      // Exactly one entry: the files that are merely absent are not counted as broken. The
      // assertion also guards the index used below.
      ASSERT_EQ(f.kept_aside().size(), 1u);
      // concat appends to the whole name, giving settings.json.broken; replacing the extension
      // would give settings.broken.
      EXPECT_EQ(f.kept_aside()[0].aside, fs::path(file).concat(".broken"));
      EXPECT_EQ(fs::symlink_status(f.kept_aside()[0].aside).type(), kind);
      // This change saves settings.json, so in the settings case a new file is written under the
      // very name the broken one had. The kind of the kept entry must survive that.
      ASSERT_EQ(call(f, "PUT", "/xray/settings", R"({"smokes":true})").status, 200);
      EXPECT_EQ(fs::symlink_status(f.kept_aside()[0].aside).type(), kind);
    }
  }
}

FeatureReply call_with(Features& f, std::string_view method, std::string_view path,
                       std::string_view body, const GameView& game) {
  return testing::answer(f, {method, path, "", body}, game);
}

// A game view with both the script and the memory reader connected. The time is passed in, so
// tests that replay frames can use the match's own clock.
GameView with_script(std::int64_t now = 0) {
  GameView g;
  g.mirv_connected = true;
  g.harvester_connected = true;
  g.now_ms = now;
  return g;
}

// The rule is not symmetric. Enabling ao2 switches classic off, while enabling classic leaves ao2
// enabled and only marks it as blocked.
TEST(Features, EnablingAo2WhileClassicIsOnTurnsClassicOff) {
  testing::TempDir tmp;
  Features f(tmp.path(), {}, {});
  ASSERT_TRUE(f.load());
  ASSERT_EQ(call(f, "PUT", "/aware/settings", R"({"enabled":true})").status, 200);
  auto r = call_with(f, "PUT", "/ao2/settings", R"({"enabled":true})", with_script());
  ASSERT_EQ(r.status, 200);
  // The exact vector shows that the script hears about ao2 alone; classic going off adds no
  // message of its own.
  EXPECT_EQ(r.mirv_messages, std::vector<std::string>{R"({"eventName":"ao2","values":[true]})"});
  EXPECT_EQ(call(f, "GET", "/aware/settings").body["enabled"], false);
  EXPECT_EQ(call(f, "GET", "/ao2/status").body["blockedByAware"], false);
  // Saved so: a restart keeps one engine on.
  Features again(tmp.path(), {}, {});
  ASSERT_TRUE(again.load());
  EXPECT_EQ(call(again, "GET", "/aware/settings").body["enabled"], false);
  EXPECT_EQ(call(again, "GET", "/ao2/settings").body["enabled"], true);
  // The classic engine switched on afterwards holds the camera.
  ASSERT_EQ(call(f, "PUT", "/aware/settings", R"({"enabled":true})").status, 200);
  EXPECT_EQ(call(f, "GET", "/ao2/status").body["blockedByAware"], true);
  EXPECT_EQ(call(f, "GET", "/ao2/settings").body["enabled"], true);
}

TEST(Features, XrayRefusesABadColourWithoutSendingACommand) {
  Features f({}, {}, {});
  ASSERT_TRUE(f.load());
  GameView game = with_script();
  // These bodies try a non-hex digit, a short form, a quote or semicolon that would end the
  // console command early, and a number (16711680 is 0xFF0000) where text is required. The first
  // also carries a valid enabled:true, which must be dropped with the rest.
  for (const char* body : {R"({"enabled":true,"ctColor":"#12345g"})", R"({"tColor":"#fff"})",
                           R"({"ctColor":"#ff0000\"; quit"})",
                           R"({"ctColor":"#ff0000;xray_enable 0"})", R"({"tColor":16711680})"}) {
    auto r = call_with(f, "PUT", "/xray/settings", body, game);
    EXPECT_EQ(r.status, 400) << body;
    EXPECT_TRUE(r.mirv_messages.empty()) << body;
  }
  // Still false after the first body above asked for true, so a refusal discards the valid members
  // along with the bad colour.
  EXPECT_EQ(call(f, "GET", "/xray/settings").body["enabled"], false);
  auto ok = call_with(f, "PUT", "/xray/settings", R"({"enabled":true,"ctColor":"#00FF80"})", game);
  ASSERT_EQ(ok.status, 200);
  // One message for each command: enable, CT colour, T colour and smokes. Index 1 is therefore the
  // CT colour, with #00FF80 turned into 0 255 128.
  EXPECT_EQ(ok.mirv_messages.size(), 4u);
  EXPECT_EQ(ok.mirv_messages[1], R"({"eventName":"exec","values":["xray_color_ct 0 255 128"]})");
}

TEST(Features, ModelsAreCheckedAndTheLastProblemIsReported) {
  testing::TempDir tmp;
  Features f(tmp.path(), {}, {});
  ASSERT_TRUE(f.load());
  // The text is nine characters long, which is the count the error message reports below.
  auto bad = call(f, "POST", "/ao2/load", "AO2-MODEL");
  EXPECT_EQ(bad.status, 400);
  Json st = call(f, "GET", "/ao2/status").body;
  EXPECT_EQ(st["modelLoaded"], false);
  EXPECT_EQ(st["modelError"], "model too small (9 bytes)");
  EXPECT_EQ(st["modelErrorCode"], "engine.model_invalid");
  std::string good = write_observer_model(ModelEngine::ao2, "m", {});
  ASSERT_EQ(call(f, "POST", "/ao2/load", good).status, 200);
  // A model for the other engine is refused; the loaded one stays.
  EXPECT_EQ(call(f, "POST", "/aware/load", good).status, 400);
  // The refused upload went to the classic engine, so the ao2 record keeps its model. The
  // successful ao2 load before it cleared both the error text and its code.
  st = call(f, "GET", "/ao2/status").body;
  EXPECT_EQ(st["modelLoaded"], true);
  EXPECT_TRUE(st["modelError"].is_null());
  EXPECT_TRUE(st["modelErrorCode"].is_null());
  // The refusal is recorded with the engine that was asked to load the file, not the one the model
  // was made for.
  EXPECT_EQ(call(f, "GET", "/aware/status").body["modelError"],
            "this model is for the observer-2 engine");
  // A failed replacement leaves the earlier model in force, in memory here and on disk as the
  // final byte comparison shows.
  EXPECT_EQ(call(f, "POST", "/ao2/load", "junk").status, 400);
  EXPECT_EQ(call(f, "GET", "/ao2/status").body["modelLoaded"], true);
  Features again(tmp.path(), {}, {});
  ASSERT_TRUE(again.load());
  EXPECT_EQ(call(again, "GET", "/ao2/status").body["modelLoaded"], true);
  EXPECT_EQ(testing::read_bytes(tmp.path() / "ao2-model.bin"), good);
}

TEST(Features, ClassicSwitchesGoToTheScriptAsSpectateCommandsAndAreCounted) {
  Features f({}, {}, {});
  ASSERT_TRUE(f.load());
  ASSERT_EQ(
      call(f, "POST", "/aware/load", write_observer_model(ModelEngine::classic, "m", {})).status,
      200);
  ASSERT_EQ(call(f, "PUT", "/aware/settings", R"({"enabled":true})").status, 200);
  const auto& frames = testing::match_frames();
  std::vector<std::string> sent;
  std::size_t unsent = 0;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // The body is built from a frame and the one before it; the first frame has no predecessor and
    // passes null.
    std::string body = gamefeed::gsi_body(frames[i], i ? &frames[i - 1] : nullptr, "t");
    GameView game = with_script(testing::match_ms(frames[i]));
    // Frames 0 to 49 of each 500 run without the script, so 0-49, 500-549 and so on. The engine is
    // still fed there, but must return nothing.
    game.mirv_connected = i % 500 >= 50;  // the script drops out now and then
    auto out = f.on_gsi_post(body, game);
    if (!game.mirv_connected) unsent += out.size();
    sent.insert(sent.end(), out.begin(), out.end());
  }
  EXPECT_EQ(unsent, 0u);
  ASSERT_GE(sent.size(), 4u);
  for (const auto& m : sent) {
    Json j = Json::parse(m);
    EXPECT_EQ(j["eventName"], "exec");
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
    EXPECT_EQ(j["values"][0].get<std::string>().rfind("spec_player_by_accountid ", 0), 0u) << m;
  }
  Json st = call(f, "GET", "/aware/status").body;
  // The counter equals the messages handed out, so a switch that could not go out while the script
  // was away is not counted.
  EXPECT_EQ(st["switchesSent"], sent.size());
  EXPECT_TRUE(st["lastSwitchTarget"].is_string());
  EXPECT_TRUE(st["lastSwitchTs"].is_number());
  // Off: no more switches.
  ASSERT_EQ(call(f, "PUT", "/aware/settings", R"({"enabled":false})").status, 200);
  // Frame 900 is indexed directly, so the match feed must hold more than 900 frames.
  EXPECT_TRUE(
      f.on_gsi_post(gamefeed::gsi_body(frames[900], &frames[899], "t"), with_script()).empty());
}

TEST(Features, Ao2StatusFromTheMemoryReaderLines) {
  Features f({}, {}, {});
  ASSERT_TRUE(f.load());
  ASSERT_EQ(call(f, "POST", "/ao2/load", write_observer_model(ModelEngine::ao2, "m", {})).status,
            200);
  // Without the model enabled engines say so; here it is loaded.
  ASSERT_EQ(call(f, "PUT", "/ao2/settings", R"({"enabled":true})").status, 200);
  gamefeed::MemoryReader reader;
  std::size_t sent = 0;
  const auto& frames = testing::match_frames();
  // At most 1200 frames are replayed. One frame can yield several reader lines, and each is parsed
  // and fed separately, with the frame's own time as the clock.
  for (std::size_t i = 0; i < 1200 && i < frames.size(); ++i)
    for (const auto& line : reader.frame(frames[i])) {
      auto m = parse_harvester_line(line);
      sent += f.on_harvester_line(m, with_script(testing::match_ms(frames[i]))).size();
    }
  Json st = call_with(f, "GET", "/ao2/status", "", with_script()).body;
  ASSERT_EQ(st["probs"].size(), 10u);
  for (const auto& p : st["probs"]) {
    EXPECT_TRUE(p["name"].is_string());
    EXPECT_TRUE(p["p"].is_number());
    EXPECT_TRUE(p["alive"].is_boolean());
    EXPECT_TRUE(p["side"] == 2 || p["side"] == 3);
  }
  // Stops the test here if nothing was sent, because the checks below read the first and last cut
  // and would have none.
  ASSERT_GT(sent, 0u);
  EXPECT_EQ(st["switchesSent"], sent);
  // The list of cuts is capped at 20 while the counter is not: 35 switches would give switchesSent
  // 35 and 20 cuts.
  ASSERT_EQ(st["cuts"].size(), std::min<std::size_t>(sent, 20));
  for (const auto& c : st["cuts"])
    EXPECT_TRUE(c.contains("name") && c.contains("p") && c.contains("at"));
  // Newest first. Equal times are allowed, as two cuts may share a frame's time.
  EXPECT_GE(st["cuts"][0]["at"].get<std::int64_t>(), st["cuts"].back()["at"].get<std::int64_t>());
  // The current target is the player of the newest cut.
  EXPECT_EQ(st["target"]["name"], st["cuts"][0]["name"]);
  EXPECT_TRUE(st["latencyMs"].is_number());
  EXPECT_TRUE(st["error"].is_null());
}

TEST(Features, PrepareWritesTheOffsetsBesideOurLibraryAndAnswersWhatItLacks) {
  testing::TempDir tmp;
  fs::path dll = tmp.path() / "lib" / "libplovik.so";
  fs::create_directories(dll.parent_path());
  std::ofstream(dll) << "ELF";
  std::string all;
  // Gives each key a distinct value, eight times its index, so key 3 gets 24. The text holds one
  // key=value line for each name.
  for (int k = 0; k < plovik::kKeyCount; ++k)
    all += std::string(plovik::kKeyNames[k]) + "=" + std::to_string(8 * k) + "\n";
  // Returns the full list less the named keys. The whole name before the equals sign is compared,
  // so a key that merely starts with another's name stays; getline strips the newline, which is
  // put back.
  auto without = [&](std::vector<std::string> keys) {
    std::string out, line;
    std::istringstream in(all);
    while (std::getline(in, line))
      if (std::find(keys.begin(), keys.end(), line.substr(0, line.find('='))) == keys.end())
        out += line + "\n";
    return out;
  };
  // A complete source with a port and secret left from elsewhere, one lacking keys the reader can
  // do without, one lacking a key it cannot, and no source at all. Where 503 is expected, missing
  // is not compared.
  struct Case {
    std::string source;  // empty: none
    int status;
    Json missing;
  } cases[] = {
      {all + "port=1234\nsecret=stale\n", 200, Json::array()},
      {without({"dwPlantedC4", "build", "dwGameRules"}),
       200,
       {"build", "dwGameRules", "dwPlantedC4"}},
      {without({"dwGameEntitySystem"}), 503, nullptr},
      {"", 503, nullptr},
  };
  for (const auto& c : cases) {
    fs::path source = tmp.path() / "tavrel" / "plovik.offsets";
    // Clears the previous case's source; otherwise the case without one would find the file
    // written before it.
    fs::remove(source);
    if (!c.source.empty()) {
      fs::create_directories(source.parent_path());
      std::ofstream(source) << c.source;
    }
    // The second source path never exists, so when the first is absent there is nothing to fall
    // back on.
    Features f({}, {}, dll, {source, tmp.path() / "nowhere"});
    GameView game;
    game.harvester_port = 9941;
    game.reader_secret = "00112233445566778899aabbccddeeff";
    auto r = call_with(f, "POST", "/ao2/prepare", "", game);
    EXPECT_EQ(r.status, c.status) << r.body.dump();
    if (c.status != 200) {
      EXPECT_TRUE(r.body["error"].is_string());
      continue;
    }
    EXPECT_EQ(r.body["dllPath"], dll.string());
    // The reply's order is its own: the second case removes dwPlantedC4 first, yet build is listed
    // first.
    EXPECT_EQ(r.body["missing"], c.missing);
    // The reader connects where we listen, whatever the source said.
    std::string placed = testing::read_bytes(dll.parent_path() / "plovik.offsets");
    // The newlines on both sides make this match a whole line, so a longer number such as 99410
    // would not pass.
    EXPECT_NE(placed.find("\nport=9941\n"), std::string::npos);
    EXPECT_EQ(placed.find("port=1234"), std::string::npos);
    // It says this run's secret first, and no other local user can read it.
    EXPECT_NE(placed.find("\nsecret=00112233445566778899aabbccddeeff\n"), std::string::npos);
    EXPECT_EQ(placed.find("stale"), std::string::npos);
    // The mask drops everything but the permission bits, and equality demands exactly read and
    // write for the owner: a wider mode fails, and so does a narrower one.
    EXPECT_EQ(fs::status(dll.parent_path() / "plovik.offsets").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
  // Our library only: without it there is nothing to prepare.
  fs::remove(dll);
  Features f({}, {}, dll, {tmp.path() / "tavrel" / "plovik.offsets"});
  EXPECT_EQ(call(f, "POST", "/ao2/prepare").status, 503);
}

// The rows of one path carry one policy (a method none takes is judged by it); what uploads
// is what reads a model or a pack, and a stream deck's GET acts only on the replay button.
TEST(Features, RowsCarryTheirPolicies) {
  Features f({}, {}, {});
  std::map<std::string, serverkit::RoutePolicy> by_path;
  for (const auto& r : f.routes()) {
    // emplace keeps the policy of the first row seen for a path and returns it for later rows,
    // which are then compared with it field by field.
    auto [it, first] = by_path.emplace(r.path, r.policy);
    const auto& p = it->second;
    EXPECT_TRUE(first || (p.upload_limit == r.policy.upload_limit &&
                          p.reads_act == r.policy.reads_act && p.writers == r.policy.writers))
        << r.path;
  }
  for (const auto& [path, p] : by_path) {
    bool upload = path == "/aware/load" || path == "/ao2/load" || path == "/cinematics/install";
    // Checked in both directions: the three upload paths must have a limit other than zero, and
    // every other path must have zero.
    EXPECT_EQ(p.upload_limit != 0, upload) << path;
    EXPECT_EQ(p.reads_act, path == "/replays/play-last") << path;
    EXPECT_EQ(p.writers, serverkit::kProgram) << path;  // the program's own settings
  }
}

TEST(Features, UnknownPathsAreNotOurs) {
  Features f({}, {}, {});
  // An unknown path gives no reply at all, which leaves it to someone else, whereas a known path
  // with a method it does not take is answered with 405.
  EXPECT_FALSE(testing::handle(f, {"GET", "/stats/maps", "", ""}, GameView{}));
  EXPECT_EQ(call(f, "DELETE", "/aware/settings").status, 405);
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

// Every refusal a screen can show carries the code the page says it by.
TEST(Features, RefusalsCarryTheirCodes) {
  testing::TempDir tmp;
  Features f(tmp.path(), tmp.path() / "huds", tmp.path() / "libplovik.so");
  ASSERT_TRUE(f.load());
  // The rows share one object and run in order, as the replay rows build on each other: no
  // connection settings, then a port beyond 65535 refused, valid settings, no scene, the scene
  // created, and at last no clip to play. Moving a row changes the code that the later ones get.
  struct Case {
    const char* method;
    const char* path;
    const char* query;
    std::string body;
    int status;
    const char* code;
  } cases[] = {
      {"POST", "/replays/play-last", "", "", 409, codes::kReplayObsOffline},
      {"PUT", "/replays/settings", "", R"({"obs":{"port":99999}})", 400,
       codes::kReplaySettingsInvalid},
      {"PUT", "/replays/settings", "", R"({"obs":{"host":"127.0.0.1","port":4455}})", 200, ""},
      {"POST", "/replays/play-last", "", "", 409, codes::kReplaySceneMissing},
      {"POST", "/replays/obs/create-scene", "", "", 200, ""},
      {"POST", "/replays/play-last", "", "", 409, codes::kReplayNoClip},
      {"POST", "/replays/play/c404", "", "", 404, codes::kReplayNoSuchClip},
      {"PUT", "/ao2/settings", "", R"({"deathHold":"long"})", 400, codes::kEngineSettingInvalid},
      {"POST", "/ao2/load", "", "not a model", 400, codes::kEngineModelInvalid},
      {"POST", "/ao2/prepare", "", "", 503, codes::kEngineReaderMissing},
      {"POST", "/cinematics/install", "map=../x", "pk", 400, codes::kCinematicsBadMap},
      {"POST", "/cinematics/install", "map=de_dust2", "", 400, codes::kCinematicsEmptyPack},
      {"POST", "/cinematics/install", "map=de_dust2", "not a zip", 400,
       codes::kCinematicsInvalidPack},
      {"PUT", "/xray/settings", "", R"({"ctColor":"red"})", 400, codes::kXrayBadColor},
      {"PUT", "/xray/settings", "", R"({"followHud":"Big HUD"})", 400, codes::kXrayBadHud},
      {"PUT", "/xray/settings", "", "[1]", 400, codes::kSettingsNotObject},
  };
  for (const auto& c : cases) {
    auto r = testing::answer(f, {c.method, c.path, c.query, c.body}, GameView{});
    EXPECT_EQ(r.status, c.status) << c.method << " " << c.path << " " << r.body.dump();
    // An empty code marks a row that is expected to succeed; it is there to move the state on, so
    // only its status is checked.
    if (*c.code == '\0') continue;
    EXPECT_EQ(r.body.value("code", ""), c.code)
        << c.method << " " << c.path << " " << r.body.dump();
    EXPECT_TRUE(r.body["error"].is_string()) << r.body.dump();
    // values must be an object even when a refusal has nothing to put in it, so the page can read
    // it without testing for null.
    EXPECT_TRUE(r.body["values"].is_object()) << r.body.dump();
  }
}

}  // namespace
}  // namespace tavrel
