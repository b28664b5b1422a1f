// The real library loaded into a fake game process (testing/fake_game_world.hpp), against a
// loopback listener of our own playing the harvester. The same cases run on every system.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.hpp"
#include "platform/path_utf8.hpp"
#include "platform/process.hpp"
#include "testing/fake_game_world.hpp"
#include "testing/loopback_listener.hpp"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
namespace fs = std::filesystem;

#ifdef _WIN32
constexpr const char* kLogLineEnd = "\r\n";  // the log is a text file
#else
constexpr const char* kLogLineEnd = "\n";
#endif

long ms_since(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

std::string read_text(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// Log lines without their time stamps; every line must have the "HH:MM:SS.mmm " stamp and
// the system's line end.
std::vector<std::string> log_lines(const fs::path& path) {
  static const std::regex stamp(R"(^\d\d:\d\d:\d\d\.\d\d\d (.*)$)");
  std::string text = read_text(path);
  std::string end = kLogLineEnd;
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size();) {
    size_t cut = text.find(end, at);
    EXPECT_NE(cut, std::string::npos) << "unfinished line: " << text.substr(at);
    if (cut == std::string::npos) cut = text.size();
    std::string line = text.substr(at, cut - at);
    at = cut + end.size();
    std::smatch m;
    EXPECT_TRUE(std::regex_match(line, m, stamp)) << line;
    lines.push_back(m.size() > 1 ? m[1].str() : line);
  }
  return lines;
}

// Where the build put the fake game, its modules and the reader; a relative name lies
// beside this test.
fs::path built(const char* path) {
  fs::path p = mokrel::platform::path_from_utf8(path);
  return p.is_absolute() ? p : mokrel::platform::executable_dir() / p;
}

// The fake game with the real reader inside it, in a work folder of its own.
struct FakeGame {
  struct Options {
    std::vector<std::string> args;  // after the port: "late", "-insecure", ...
    bool log_blocked = false;       // "plovik.log" is a folder, so the log cannot be opened
    std::string folder_name = "plovik-blackbox";  // UTF-8
  };
  FakeGame(uint16_t port, const Options& opt) {
    static std::mt19937_64 rng{std::random_device{}()};
    dir = fs::temp_directory_path() /
          mokrel::platform::path_from_utf8(opt.folder_name + "-" + std::to_string(rng()));
    fs::create_directories(dir);
    if (opt.log_blocked) fs::create_directories(log_path());
    mokrel::platform::SpawnOptions o;
    o.program = mokrel::platform::path_to_utf8(built(PLOVIK_FAKE_GAME));
    o.args = {mokrel::platform::path_to_utf8(dir),
              mokrel::platform::path_to_utf8(built(PLOVIK_LIBRARY)),
              mokrel::platform::path_to_utf8(built(PLOVIK_MODULES_DIR)), std::to_string(port)};
    o.args.insert(o.args.end(), opt.args.begin(), opt.args.end());
    auto c = mokrel::platform::spawn(o);
    if (!c)
      ADD_FAILURE() << c.error();
    else
      child = std::move(*c);
  }
  ~FakeGame() {
    (void)child.kill();
    std::error_code ec;
    for (int i = 0; i < 50;
         ++i) {  // Windows lets the folder go once the process has closed the log
      fs::remove_all(dir, ec);
      if (!ec) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  // Appends a control line for the fake game.
  void tell(const std::string& line) {
    std::ofstream(dir / plovik::testing::kControlFile, std::ios::binary | std::ios::app)
        << line + "\n";
  }
  fs::path log_path() const { return dir / "plovik.log"; }
  // Waits until the log holds `text`.
  bool wait_log(const std::string& text, int timeout_ms = 5000) {
    auto start = Clock::now();
    while (ms_since(start) < timeout_ms) {
      if (read_text(log_path()).find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  // Waits until the reader has started, which it shows by creating its log.
  bool wait_started(int timeout_ms = 5000) {
    auto start = Clock::now();
    std::error_code ec;
    while (ms_since(start) < timeout_ms) {
      if (fs::exists(log_path(), ec)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  fs::path dir;
  mokrel::platform::Child child;
};

// The harvester's side, reading the library's messages.
struct Harvester : plovik::testing::LoopbackListener {
  // The next tick message, keeping the roster messages on the way.
  json tick(int timeout_ms = 2000) {
    auto start = Clock::now();
    while (ms_since(start) < timeout_ms) {
      std::string l = line(timeout_ms);
      if (l.empty()) break;
      json j = json::parse(l);
      if (j.contains("tk")) return j;
      if (j.contains("roster")) rosters.push_back(j);
    }
    return json();
  }
  // Tick distances of the next `n` tick messages.
  std::vector<int> distances(int n) {
    std::vector<int> d;
    json prev = tick();
    for (int i = 0; i < n && !prev.is_null(); ++i) {
      json next = tick();
      if (next.is_null()) break;
      d.push_back(next["tk"].get<int>() - prev["tk"].get<int>());
      prev = next;
    }
    return d;
  }
  std::vector<json> rosters;
};

int median(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? -1 : v[v.size() / 2];
}

constexpr const char* kHello =
    R"({"hello":1,"version":1,"gameBuild":14100,"offsetsBuild":14070,"missing":""})";
constexpr const char* kLoaded =
    "v1 loaded: game build 14100, offsets build 14070, identity stride 104";

// The flag is a plain, case-sensitive search through the whole command line.
TEST(PlovikLoaded, InsecureGate) {
  struct Case {
    std::vector<std::string> args;
    bool loads;
  };
  const Case cases[] = {
      {{}, false},
      {{"-INSECURE"}, false},
      {{"+exec", "no-insecure-here.cfg"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("no flag") : c.args.back());
    Harvester harvester;
    harvester.start();
    FakeGame game(harvester.port(), {c.args});
    if (c.loads) {
      ASSERT_TRUE(game.wait_log("v1 loaded")) << read_text(game.log_path());
      EXPECT_EQ(log_lines(game.log_path()).at(0), kLoaded);
      ASSERT_TRUE(harvester.accept_within(3000));
      EXPECT_EQ(harvester.line(), kHello);
    } else {
      ASSERT_TRUE(game.wait_log("staying dormant"));
      EXPECT_FALSE(harvester.accept_within(500));
      EXPECT_EQ(log_lines(game.log_path()),
                std::vector<std::string>{"CS2 not started with -insecure: staying dormant"});
    }
  }
}

TEST(PlovikLoaded, WaitsForTheEngineModule) {
  Harvester harvester;
  harvester.start();
  FakeGame game(harvester.port(), {{"late", "-insecure"}});
  ASSERT_TRUE(game.wait_started());
  std::this_thread::sleep_for(std::chrono::milliseconds(600));  // a few looks for the module
  EXPECT_EQ(read_text(game.log_path()), "");
  EXPECT_FALSE(harvester.accept_within(0));
  game.tell("load engine2");
  ASSERT_TRUE(game.wait_log("v1 loaded"));
  EXPECT_EQ(log_lines(game.log_path()).at(0), kLoaded);
  ASSERT_TRUE(harvester.accept_within(2000));
  EXPECT_EQ(harvester.line(), kHello);
  EXPECT_FALSE(harvester.tick().is_null());
}

TEST(PlovikLoaded, StreamsWithoutALog) {
  Harvester harvester;
  harvester.start();
  FakeGame game(harvester.port(), {{"-insecure"}, true});
  ASSERT_TRUE(harvester.accept_within(5000));
  EXPECT_EQ(harvester.line(), kHello);
  EXPECT_FALSE(harvester.tick().is_null());
  EXPECT_TRUE(fs::is_directory(game.log_path()));
}

// The reader finds its offsets file and writes its log beside itself whatever the folder's
// name (the game's folder lies under the user's own).
TEST(PlovikLoaded, StartsFromAFolderWithAnyName) {
  Harvester harvester;
  harvester.start();
  FakeGame game(harvester.port(),
                {{"-insecure"}, false, "Jogos \u00c7\u00e3o \u0421\u0442\u0438\u043c \u263a"});
  ASSERT_TRUE(game.wait_log("v1 loaded")) << read_text(game.log_path());
  EXPECT_EQ(log_lines(game.log_path()).at(0), kLoaded);
  ASSERT_TRUE(harvester.accept_within(3000));
  EXPECT_EQ(harvester.line(), kHello);
}

TEST(PlovikLoaded, StreamsToTheHarvester) {
  Harvester harvester;  // bound, but refusing connections for now
  FakeGame game(harvester.port(), {{"-insecure"}});
  ASSERT_TRUE(game.wait_log("v1 loaded"));
  auto loaded = Clock::now();

  // The first attempt failed at once; the next comes two seconds after it.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  harvester.start();
  ASSERT_TRUE(harvester.accept_within(2500));
  long waited = ms_since(loaded);
  EXPECT_GE(waited, 1700);
  EXPECT_LE(waited, 2600);
  auto accepted = Clock::now();
  EXPECT_EQ(harvester.line(), kHello);

  // Stride 4 while the observers stay the same.
  json first = harvester.tick();
  ASSERT_FALSE(first.is_null());
  EXPECT_EQ(first["p"].size(), 2u);
  ASSERT_EQ(first["o"].size(), 1u);
  EXPECT_EQ(first["o"][0]["i"], 5);
  EXPECT_EQ(first["o"][0]["tg"], 1);
  EXPECT_EQ(first["r"]["n"], 0);
  std::vector<int> d = harvester.distances(20);
  ASSERT_EQ(d.size(), 20u);
  EXPECT_EQ(median(d), 4);
  EXPECT_GE(*std::min_element(d.begin(), d.end()), 4);
  ASSERT_FALSE(harvester.rosters.empty());
  EXPECT_EQ(harvester.rosters[0]["roster"].size(), 3u);

  // A stride command split over two reads.
  ASSERT_TRUE(harvester.send_text("stri"));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_TRUE(harvester.send_text("de 8\r\n"));
  ASSERT_TRUE(game.wait_log("stride 8 ticks"));
  harvester.distances(2);  // messages already on their way
  d = harvester.distances(10);
  EXPECT_EQ(median(d), 8);
  EXPECT_GE(*std::min_element(d.begin(), d.end()), 8);

  // A change of the observer's target goes out at once with pov 1.
  ASSERT_TRUE(harvester.send_text("stride 64\n"));
  ASSERT_TRUE(game.wait_log("stride 64 ticks"));
  harvester.distances(2);
  json before = harvester.tick();
  game.tell("target 2");
  json after = harvester.tick();
  ASSERT_FALSE(after.is_null());
  EXPECT_EQ(after["pov"], 1);
  EXPECT_EQ(after["o"][0]["tg"], 2);
  EXPECT_LT(after["tk"].get<int>() - before["tk"].get<int>(), 64);
  EXPECT_EQ(before["pov"], 0);

  // Reconnection: hello first again, never sooner than two seconds after the previous
  // attempt, and no later than those two seconds need (at once when the streaming above
  // already took them); the stride stays.
  long streamed = ms_since(accepted);
  harvester.hang_up();
  auto hung_up = Clock::now();
  ASSERT_TRUE(harvester.accept_within(3000));
  EXPECT_GE(ms_since(accepted), 1900);
  EXPECT_LE(ms_since(hung_up), std::max(0L, 2000 - streamed) + 1500);
  EXPECT_EQ(harvester.line(), kHello);
  d = harvester.distances(2);
  EXPECT_EQ(d.size(), 2u);
  for (int x : d) EXPECT_GE(x, 64);

  EXPECT_EQ(log_lines(game.log_path()),
            (std::vector<std::string>{kLoaded, "connected to harvester", "stride 8 ticks",
                                      "stride 64 ticks", "harvester connection lost",
                                      "connected to harvester"}));
}

}  // namespace
