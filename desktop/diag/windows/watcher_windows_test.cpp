// The watcher on Windows with real processes: a stand-in cs2.exe and HLAE.exe (copies of the
// argument probe) that end with chosen codes, followed through the real process list and
// process handles. Only the clock is ours, so the 90 s and 20 s waits pass at once.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "diag/watcher.hpp"
#include "platform/folders.hpp"
#include "platform/process.hpp"
#include "test_support.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;

struct RealDiag {
  std::mutex m;
  std::vector<std::pair<std::string, std::string>> lines;
  std::atomic<int64_t> fake_ms{0};

  DiagEnv env() {
    DiagEnv e = {};
    e.log = [this](std::string_view tag, std::string_view msg) {
      std::lock_guard<std::mutex> l(m);
      lines.emplace_back(std::string(tag), std::string(msg));
    };
    auto base = std::chrono::steady_clock::now();
    e.now = [this, base] { return base + std::chrono::milliseconds(fake_ms.load()); };
    e.sleep = [this](std::chrono::milliseconds d) {
      fake_ms += d.count();
      ::Sleep(5);  // lets the real processes move on
    };
    e.list_processes = [] { return platform::list_processes(); };
    e.wait_process = [](uint32_t pid) { return platform::wait_process_exit(pid); };
    e.event_query_limit = std::chrono::milliseconds(20000);
    return e;
  }
};

// A copy of the probe under the given name, so the process list shows that name.
fs::path probe_named(const testing::TempDir& t, const char* name) {
  fs::path to = t.path() / name;
  fs::copy_file(platform::executable_dir() / "argv_probe.exe", to,
                fs::copy_options::overwrite_existing);
  return to;
}

TEST(WatcherOnWindows, FollowsTheGameAndReadsItsRealExitCode) {
  testing::TempDir t;
  fs::path cs2 = probe_named(t, "cs2.exe");
  LaunchSnapshot snap;
  for (const auto& p : platform::list_processes()) snap.pre_launch_pids.insert(p.pid);

  platform::SpawnOptions o;
  o.program = cs2.string();
  o.env = {{"MOKREL_PROBE_SLEEP_MS", "1500"}, {"MOKREL_PROBE_EXIT", "0xC0000005"}};
  auto game = platform::spawn(o);
  ASSERT_TRUE(game) << game.error();
  uint32_t pid = static_cast<uint32_t>(game->pid());

  RealDiag d;
  watch_launch(snap, d.env());
  ASSERT_GE(d.lines.size(), 3u);
  EXPECT_EQ(d.lines[0].first, "cs2");
  EXPECT_EQ(d.lines[0].second.rfind("started pid=" + std::to_string(pid) + " ", 0), 0u)
      << d.lines[0].second;
  EXPECT_EQ(d.lines[1].second.rfind("exited pid=" + std::to_string(pid) +
                                        " code=0xc0000005 (crash: access violation) after ",
                                    0),
            0u)
      << d.lines[1].second;
  // Then the event-log query: whatever this system's wevtutil answers, one "crash" line.
  EXPECT_EQ(d.lines[2].first, "cs2");
  EXPECT_EQ(d.lines[2].second.rfind("crash", 0), 0u) << d.lines[2].second;
  EXPECT_EQ(d.lines.size(), 3u);  // no console.log path, and no further game
}

TEST(WatcherOnWindows, HlaeExitCodeFromItsProcessHandle) {
  testing::TempDir t;
  fs::path hlae = probe_named(t, "HLAE.exe");
  for (const char* code : {"0", "1", "0x80000003"}) {
    platform::SpawnOptions o;
    o.program = hlae.string();
    o.env = {{"MOKREL_PROBE_EXIT", code}};
    auto child = platform::spawn(o);
    ASSERT_TRUE(child) << child.error();
    RealDiag d;
    wait_hlae_exit(std::move(*child), d.env());
    ASSERT_EQ(d.lines.size(), 1u);
    uint32_t want = static_cast<uint32_t>(std::stoul(code, nullptr, 0));
    EXPECT_EQ(d.lines[0].second, "exited code=" + exit_code_text(want) + " after 0s");
  }
}

}  // namespace
}  // namespace mokrel
