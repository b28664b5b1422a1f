/*
 * Drives the worker's start-up and its connection passes against a fake platform and a fake game
 * image, with no thread and no real waiting. A Rig prepares the offsets file, the modules and the
 * game build; a test changes these before start() and then calls passes by hand. Time is the fake
 * platform's clock, which moves on as the passes run. The tests judge the result by the log lines,
 * the connection attempts and the lines sent on each connection.
 */
#include "worker.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

#include "testing/game_image.hpp"
#include "testing/test_world.hpp"

namespace plovik {
namespace {

using testing::FakePlatform;
using testing::GameImage;
using testing::ObserverSpec;
using testing::PlayerSpec;
using testing::TestWorld;
using Lines = std::vector<std::string>;

// Must match the whole line exactly, so its two build numbers have to agree with the ones the Rig
// constructor sets up.
constexpr const char* kHello =
    R"({"hello":1,"version":1,"gameBuild":14100,"offsetsBuild":14070,"missing":""})";

// A worker over a fake game, driven one pass at a time.
struct Rig {
  // Only prepares the fakes and builds the worker. Nothing is read until start(), so a test can
  // still replace files, modules or the command line after construction.
  explicit Rig(const std::set<std::string>& omit = {}, int port = 0) {
    os().files[os().dir + "plovik.offsets"] = world.img.offsets_text(omit, 14070, port);
    os().modules = {{"client.dll", world.place.client_base},
                    {"engine2.dll", world.place.engine_base}};
    world.img.set_build(14100);
    worker = std::make_unique<Worker>(os());
  }
  FakePlatform& os() { return world.os; }
  GameImage& img() { return world.img; }
  bool start() { return start_worker(*worker); }
  void pass(int n = 1) {
    for (int i = 0; i < n; ++i) connection_pass(*worker);
  }
  void advance(uint64_t ms) {
    // The end time is fixed on entry and whole passes run until the clock reaches it, so the last
    // pass may go a little beyond. A pass that never moved the clock would make this loop endless.
    uint64_t until = os().clock + ms;
    while (os().clock < until) pass();
  }
  // Ticks fed one per pass.
  void ticks(int32_t from, int32_t to) {
    // Both ends are included: ticks(100, 109) makes ten passes. A range of one tick, such as
    // ticks(105, 105), shows the worker the same tick again.
    for (int32_t t = from; t <= to; ++t) {
      img().set_tick(t);
      pass();
    }
  }
  // (tick, pov) of the tick messages sent on a connection.
  std::vector<std::pair<int, int>> sent_ticks(size_t connection = 0) {
    std::vector<std::pair<int, int>> out;
    for (const std::string& line : os().sent_lines(connection)) {
      int tk = 0, pov = 0;
      // Both numbers must be read from the very start of the line, so hello, secret and roster
      // lines give no match and drop out.
      if (std::sscanf(line.c_str(), "{\"tk\":%d,\"pov\":%d", &tk, &pov) == 2)
        out.push_back({tk, pov});
    }
    return out;
  }
  // Counts lines that begin with the roster key; rfind with position 0 tests the prefix only.
  size_t rosters(size_t connection = 0) {
    size_t n = 0;
    for (const std::string& line : os().sent_lines(connection))
      n += line.rfind("{\"roster\"", 0) == 0;
    return n;
  }
  // Declared before worker, so it is destroyed after it: the worker holds a reference to world.os.
  TestWorld world;
  std::unique_ptr<Worker> worker;
};

TEST(WorkerStart, InsecureGate) {
  struct Case {
    const char* cmdline;
    bool starts;
  };
  // The gate looks for a substring. "+x-insecurely" starts because it contains "-insecure", while
  // the upper-case spelling does not match.
  for (const Case& c : {Case{"cs2.exe -steam -insecure", true}, Case{"cs2.exe +x-insecurely", true},
                        Case{"cs2.exe -INSECURE", false}, Case{"cs2.exe", false}}) {
    Rig rig;
    rig.os().cmdline = c.cmdline;
    EXPECT_EQ(rig.start(), c.starts) << c.cmdline;
    if (!c.starts) {
      EXPECT_EQ(rig.os().log_lines(), Lines{"CS2 not started with -insecure: staying dormant"});
      // The refusal comes before the offsets file is touched.
      EXPECT_TRUE(rig.os().files_read.empty());
    }
  }
}

TEST(WorkerStart, LogLinesOfStartUp) {
  std::string every;
  // All key names joined by ", ", which is the missing list expected when the file exists but
  // holds no usable line.
  for (int k = 0; k < kKeyCount; ++k) every += std::string(k ? ", " : "") + kKeyNames[k];
  struct Case {
    const char* name;
    std::set<std::string> omit;
    bool no_file, junk_file, starts;
    Lines log;
  };
  // A missing core key ends the start-up, while other missing keys only add a log line. Without
  // "build" the offsets build is shown as the lowest 64-bit number, and without dwBuildNumber the
  // game build falls back to 0.
  const Case cases[] = {
      {"complete",
       {},
       false,
       false,
       true,
       {"v1 loaded: game build 14100, offsets build 14070, identity stride 104"}},
      {"no file",
       {},
       true,
       false,
       false,
       {"core offsets missing (no plovik.offsets): staying dormant"}},
      {"no usable line",
       {},
       false,
       true,
       false,
       {"core offsets missing (" + every + "): staying dormant"}},
      {"core key missing",
       {"dwNetworkGameClient", "dwGameRules"},
       false,
       false,
       false,
       {"core offsets missing (dwGameRules, dwNetworkGameClient): staying dormant"}},
      {"no build",
       {"build", "dwPlantedC4"},
       false,
       false,
       true,
       {"offsets missing, those fields are skipped: build, dwPlantedC4",
        "v1 loaded: game build 14100, offsets build -9223372036854775808, identity stride 104"}},
      {"no build number",
       {"dwBuildNumber"},
       false,
       false,
       true,
       {"offsets missing, those fields are skipped: dwBuildNumber",
        "v1 loaded: game build 0, offsets build 14070, identity stride 104"}},
  };
  for (const Case& c : cases) {
    Rig rig(c.omit);
    if (c.no_file) rig.os().files.clear();
    // The offsets file is the only entry in the map, so begin() is that file. It can still be read
    // but has no keys, which separates this case from the one with no file at all.
    if (c.junk_file) rig.os().files.begin()->second = "[offsets]\n\n";
    EXPECT_EQ(rig.start(), c.starts) << c.name;
    EXPECT_EQ(rig.os().log_lines(), c.log) << c.name;
  }
}

TEST(WorkerStart, LogFileAndFolder) {
  Rig rig;
  // With an empty folder the file names are used alone, with nothing in front of them.
  rig.os().dir = "";
  rig.os().files = {{"plovik.offsets", rig.img().offsets_text()}};
  ASSERT_TRUE(rig.start());
  EXPECT_EQ(rig.os().log_path, "plovik.log");
  EXPECT_EQ(rig.os().log_text,
            "09:05:07.042 v1 loaded: game build 14100, offsets build 14070, identity stride 104\n");

  // Without a log the library still streams.
  Rig quiet;
  quiet.os().log_opens = false;
  ASSERT_TRUE(quiet.start());
  quiet.img().set_tick(10);
  quiet.pass();
  EXPECT_EQ(quiet.os().log_text, "");
  EXPECT_EQ(quiet.os().sent_lines(0).at(0), kHello);
}

TEST(WorkerStart, WaitsForBothModules) {
  Rig rig;
  uint64_t engine = rig.os().modules["engine2.dll"];
  rig.os().modules.erase("engine2.dll");
  int sleeps = 0;
  // Runs inside each sleep of the waiting loop. The engine module comes back during the third
  // sleep, so the next lookup succeeds after 3 x 250 = 750 ms.
  rig.os().on_sleep = [&] {
    // Nothing is logged while waiting; the version line is written only after both modules are
    // found.
    EXPECT_EQ(rig.os().log_lines().size(), 0u);
    if (++sleeps == 3) rig.os().modules["engine2.dll"] = engine;
  };
  ASSERT_TRUE(rig.start());
  EXPECT_EQ(rig.os().slept, 750u);
  EXPECT_EQ(rig.os().log_lines().size(), 1u);
}

TEST(Harvester, HelloFirstThenTickAndRoster) {
  Rig rig({}, 12345);
  ASSERT_TRUE(rig.start());
  rig.img().add_player(1, PlayerSpec{});
  rig.img().set_tick(100);
  rig.pass();
  ASSERT_EQ(rig.os().connections.size(), 1u);
  // The port was written into the offsets file by the Rig, so this shows that the file's value
  // reaches the connection.
  EXPECT_EQ(rig.os().last().port, 12345);
  Lines lines = rig.os().sent_lines(0);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], kHello);
  EXPECT_EQ(lines[1].rfind(R"({"tk":100,"pov":0,"p":[{"i":1,)", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2],
            R"({"roster":[{"i":1,"sid":"76561198000000000","t":2,"tv":0,"n":"player"}]})");
  EXPECT_EQ(rig.os().log_lines().back(), "connected to harvester");

  // 70000 does not fit in a 16-bit port, and the connection goes to 9941. The omitted "build" key
  // does not stop the start-up, but the hello names it as missing.
  Rig other({"build"}, 70000);
  ASSERT_TRUE(other.start());
  other.pass();
  EXPECT_EQ(other.os().last().port, 9941);
  EXPECT_EQ(other.os().sent_lines(0).at(0),
            R"({"hello":1,"version":1,"gameBuild":14100,"offsetsBuild":-9223372036854775808,)"
            R"("missing":"build"})");
}

TEST(Harvester, NothingButHelloWithoutGameData) {
  Rig rig;
  ASSERT_TRUE(rig.start());
  // Two ways of having no data, three seconds each: first tick 0, then a usable tick with the
  // globals pointer zeroed. Neither may send anything after the hello.
  rig.img().set_tick(0);
  rig.advance(3000);
  rig.img().set_tick(100);
  rig.os().mem.put(rig.world.place.client_globals, uint64_t{0});  // no entity system
  rig.advance(3000);
  EXPECT_EQ(rig.os().sent_lines(0), Lines{kHello});
  // Having nothing to send does not drop the connection either.
  EXPECT_EQ(rig.os().connections.size(), 1u);
}

TEST(Harvester, StrideCadence) {
  Rig rig;
  ASSERT_TRUE(rig.start());
  rig.ticks(100, 109);
  // The stride is 4 before any command arrives: after 100 the next ticks due are 104 and 108, and
  // those between are skipped.
  EXPECT_EQ(rig.sent_ticks(), (std::vector<std::pair<int, int>>{{100, 0}, {104, 0}, {108, 0}}));
  // The server's count started again: sent at once.
  rig.ticks(50, 50);
  // 50 is below the last sent tick 108; waiting for 108 + 4 would keep the stream silent for a
  // long time.
  EXPECT_EQ(rig.sent_ticks().back(), std::make_pair(50, 0));
}

TEST(Harvester, ObserverSignatureCadence) {
  Rig rig;
  ASSERT_TRUE(rig.start());
  rig.ticks(100, 100);
  ObserverSpec caster;  // the first observer to join: sent at once with pov 0
  caster.slot = 9;
  caster.target = 3;
  uint64_t services = rig.img().add_observer(caster);
  rig.ticks(101, 101);
  // 101 was sent out of turn and the stride counts from there, so 105 is the next one due.
  rig.ticks(102, 105);
  rig.os().mem.put(rig.img().field(services, kObserverTarget), uint32_t{4});  // after 105 went out
  rig.ticks(105, 105);  // seen on the tick already sent: waits for the next tick
  rig.ticks(106, 106);
  rig.ticks(107, 108);
  // After 106 the stride alone would wait for 110, so a message at 109 can only come from this
  // change of target.
  rig.os().mem.put(rig.img().field(services, kObserverTarget), uint32_t{5});
  rig.ticks(109, 109);
  EXPECT_EQ(rig.sent_ticks(),
            (std::vector<std::pair<int, int>>{{100, 0}, {101, 0}, {105, 0}, {106, 1}, {109, 1}}));
}

TEST(Harvester, StrideCommandsSplitAcrossReads) {
  Rig rig;
  ASSERT_TRUE(rig.start());
  rig.ticks(100, 100);
  auto& in = rig.os().last().incoming;
  // A command cut in the middle must be kept until its line end arrives in a later read.
  in.push_back("stri");
  rig.pass();
  // The first piece completes "stride 8", with "\r" before the line end. The values 0, 65 and -2
  // leave no log line, "stride16" is taken without a space, and the final "str" waits for the next
  // read.
  in.push_back("de 8\r\nstride 0\nstride 65\nstride -2\nstride16\nstr");
  rig.pass();
  in.push_back("ide 3\n");
  rig.pass();
  EXPECT_EQ(
      rig.os().log_lines(),
      (Lines{"v1 loaded: game build 14100, offsets build 14070, identity stride 104",
             "connected to harvester", "stride 8 ticks", "stride 16 ticks", "stride 3 ticks"}));
  // Stride 3, the last one accepted, counts from the sent tick 100: 103, then 106.
  rig.ticks(101, 107);
  EXPECT_EQ(rig.sent_ticks(), (std::vector<std::pair<int, int>>{{100, 0}, {103, 0}, {106, 0}}));
}

TEST(Harvester, ReconnectsAfterLossKeepingTheStride) {
  Rig rig;
  ASSERT_TRUE(rig.start());
  rig.ticks(100, 100);
  rig.os().last().incoming.push_back("stride 10\n");
  rig.ticks(101, 101);
  rig.os().last().peer_closed = true;
  rig.pass();
  EXPECT_EQ(rig.os().log_lines().back(), "harvester connection lost");
  // The tick stays at 101 meanwhile. The new connection sends it at once, although the old one was
  // still waiting for 110.
  rig.advance(5000);
  ASSERT_EQ(rig.os().connections.size(), 2u);
  EXPECT_EQ(rig.os().attempts.size(), 2u);
  // The gap is measured between the two attempts, not from the moment of the loss.
  EXPECT_GE(rig.os().attempts[1] - rig.os().attempts[0], 2000u);
  EXPECT_LE(rig.os().attempts[1] - rig.os().attempts[0], 2040u);
  // Hello first; the last sent tick starts again, the stride does not.
  rig.ticks(101, 112);
  Lines lines = rig.os().sent_lines(1);
  EXPECT_EQ(lines.at(0), kHello);
  // 101 + 10 = 111, so the stride of 10 from the first connection still holds on the second.
  EXPECT_EQ(rig.sent_ticks(1), (std::vector<std::pair<int, int>>{{101, 0}, {111, 0}}));
  EXPECT_EQ(rig.rosters(1), 1u);
}

// The sidecar's secret for its run comes with the offsets and opens every connection, read
// again each time, so a sidecar that started anew is told the secret it now expects.
TEST(Harvester, SecretFromTheOffsetsOpensEachConnection) {
  // A reference into the fake's file map, so text added later is what the worker finds at its next
  // read.
  Rig rig;
  std::string& file = rig.os().files[rig.os().dir + "plovik.offsets"];
  file += "secret=0fabf4db4fc9e28984e52b5d08b5f9df\n";
  ASSERT_TRUE(rig.start());
  rig.ticks(100, 100);
  Lines first = rig.os().sent_lines(0);
  ASSERT_GE(first.size(), 2u);
  EXPECT_EQ(first[0], R"({"secret":"0f1e2d3c4b5a69788796a5b4c3d2e1f0"})");
  EXPECT_EQ(first[1], kHello);

  // Added below the earlier secret line without removing it; the later line is the one that gets
  // sent.
  file += "secret=00112233445566778899aabbccddeeff\n";
  rig.os().last().peer_closed = true;
  rig.pass();
  // Just longer than the two seconds between attempts, so the second connection exists before the
  // next tick.
  rig.advance(2100);
  rig.ticks(101, 101);
  ASSERT_EQ(rig.os().connections.size(), 2u);
  EXPECT_EQ(rig.os().sent_lines(1).at(0), R"({"secret":"00112233445566778899aabbccddeeff"})");
  EXPECT_EQ(rig.os().sent_lines(1).at(1), kHello);
}

TEST(Harvester, RetriesEveryTwoSecondsSilently) {
  Rig rig;
  ASSERT_TRUE(rig.start());
  rig.os().listening = false;
  rig.advance(6100);
  // Attempts at about 0, 2000, 4000 and 6000 ms fit into 6100 ms.
  ASSERT_EQ(rig.os().attempts.size(), 4u);
  for (size_t i = 1; i < rig.os().attempts.size(); ++i) {
    uint64_t gap = rig.os().attempts[i] - rig.os().attempts[i - 1];
    EXPECT_GE(gap, 2000u);
    EXPECT_LE(gap, 2020u);
  }
  EXPECT_EQ(rig.os().log_lines().size(), 1u);  // the start-up line only

  // A failed hello: closed without a log line, the next attempt two seconds later.
  rig.os().listening = true;
  // Set once and not cleared here, yet the second connection below succeeds: the flag affects one
  // hello only.
  rig.os().fail_hello = true;
  rig.advance(2100);
  ASSERT_EQ(rig.os().connections.size(), 1u);
  EXPECT_TRUE(rig.os().connections[0].closed);
  EXPECT_EQ(rig.os().log_lines().size(), 1u);
  rig.advance(2100);
  ASSERT_EQ(rig.os().connections.size(), 2u);
  EXPECT_EQ(rig.os().log_lines().back(), "connected to harvester");
}

TEST(Harvester, FailedSendDropsTheConnection) {
  Rig rig;
  ASSERT_TRUE(rig.start());
  rig.ticks(100, 100);
  rig.os().last().send_fails = true;
  // 104 is the next tick due after 100, so a send is really tried; at 101 to 103 the failure could
  // go unnoticed.
  rig.ticks(104, 104);
  EXPECT_TRUE(rig.os().connections[0].closed);
  EXPECT_EQ(rig.os().log_lines().back(), "harvester connection lost");
}

TEST(Harvester, PartialSendsAreCompleted) {
  // Both rigs get the same players and ticks, so the bytes sent must be equal however they were
  // split up.
  Rig whole, pieces;
  for (Rig* r : {&whole, &pieces}) {
    r->img().add_player(2, PlayerSpec{});
    ASSERT_TRUE(r->start());
  }
  // The connection does not exist before the first pass, so the chunk size is set from the sleep
  // hook as soon as there is one.
  pieces.os().on_sleep = [&] {
    if (!pieces.os().connections.empty()) pieces.os().last().send_chunk = 7;
  };
  whole.ticks(100, 104);
  pieces.ticks(100, 104);
  EXPECT_EQ(pieces.os().connections[0].sent, whole.os().connections[0].sent);
  EXPECT_EQ(pieces.sent_ticks().size(), 2u);
}

TEST(Harvester, RosterOnlyWhenChanged) {
  Rig rig;
  testing::PlayerIds p = rig.img().add_player(1, PlayerSpec{});
  ASSERT_TRUE(rig.start());
  rig.img().set_tick(100);
  // Several seconds on an unchanged tick and player list give a single roster line.
  rig.advance(4500);
  EXPECT_EQ(rig.rosters(), 1u);
  // The name is changed in the fake game's memory, and two seconds are enough for the worker to
  // notice it and send a new roster.
  rig.os().mem.put_string(rig.img().field(p.controller, kPlayerName), "renamed");
  rig.advance(2000);
  EXPECT_EQ(rig.rosters(), 2u);
}

}  // namespace
}  // namespace plovik
