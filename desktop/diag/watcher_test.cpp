/*
 * Runs the watcher against scripted process tables and compares the exact log lines, and often the
 * fake second at which it stops. FakeDiag supplies clock, process list and log, so waits of
 * minutes take no real time; waiting on an openable process jumps the clock straight to its end.
 * QuietEventLog must be alive while a crash is reported, because the event query finds its program
 * through PATH. The last test differs: it waits on a real shell process and borrows only the clock
 * and log from FakeDiag.
 */
#include "diag/watcher.hpp"

#include <gtest/gtest.h>

#include <map>

#include "diag/fake_diag_env.hpp"
#include "test_support.hpp"

namespace mokrel {
namespace {

using testing::FakeDiag;
using testing::FakeProcess;
using Lines = std::vector<std::pair<std::string, std::string>>;

// The event-log query comes from PATH: here a stand-in that finds no event.
struct QuietEventLog {
  // Must stay declared before path, whose initializer calls bin.str(); members are built in
  // declaration order and destroyed in reverse.
  testing::TempDir bin;
  testing::ScopedEnv path{"PATH", bin.str() + ":/usr/bin:/bin"};
  QuietEventLog() {
    testing::write_file(bin / "wevtutil", "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(bin / "wevtutil", std::filesystem::perms::owner_all);
  }
};

constexpr const char* kNoEvent =
    "crash event: no Windows 'Application Error' for cs2.exe in the last 5 min";
constexpr const char* kNoConsole = "console.log not found (game never got far enough to write it)";

LaunchSnapshot snapshot(std::set<uint32_t> pre = {}) {
  LaunchSnapshot s;
  // Nothing exists at this path, so a console report that does run leaves exactly the kNoConsole
  // line, which shows whether the step was taken.
  s.console_log_path = "/nonexistent/mokrel-test/game/csgo/console.log";
  s.pre_launch_pids = std::move(pre);
  return s;
}

TEST(ExitClass, TableOfCodes) {
  struct Case {
    std::optional<uint32_t> code;
    const char* cls;
  } cases[] = {
      {0, "normal exit"},
      {1, "terminated / error exit"},
      {2, "non-zero exit"},
      {0x80000003u, "non-zero exit"},
      {0x40010004u, "killed externally"},
      {0xC0000005u, "crash: access violation"},
      {0xC000001Du, "crash: illegal instruction"},
      {0xC00000FDu, "crash: stack overflow"},
      {0xC0000135u, "missing DLL"},
      {0xC0000142u, "DLL init failed"},
      {0xC0000374u, "crash: heap corruption"},
      {0xC0000409u, "crash: fail-fast / stack buffer overrun"},
      {0xC0000022u, "crash (NTSTATUS)"},
      {0xFFFFFFFFu, "crash (NTSTATUS)"},
      {std::nullopt, "exit code unavailable"},
  };
  // The table covers both sides of the 0xC0000000 limit as well as the codes with a text of their
  // own.
  for (const auto& c : cases) EXPECT_EQ(classify_exit_code(c.code), c.cls);
  EXPECT_EQ(exit_code_text(0), "0x00000000");
  EXPECT_EQ(exit_code_text(0xC0000409u), "0xc0000409");
}

TEST(Watcher, NoNewGameWithinNinetySeconds) {
  QuietEventLog q;
  FakeDiag d;
  // Its pid is also in the snapshot's pre-launch set, so the watcher passes over it at every
  // one-second poll until the clock reads 90.
  d.procs = {{4242, "cs2.exe", 0, 100000}};  // already running before the launch
  watch_launch(snapshot({4242}), d.env());
  EXPECT_EQ(
      d.lines(),
      (Lines{
          {"cs2", "no new cs2.exe appeared within 90s of launch (HLAE did not start the game)"}}));
  EXPECT_EQ(d.times(), std::vector<int>{90});
}

TEST(Watcher, ExitsAndTheReportsTheyLeadTo) {
  struct Case {
    const char* what;
    FakeProcess game;
    Lines want;
  } cases[] = {
      {"long normal run: no reports",
       {5120, "CS2.EXE", 3, 603, true, 0},
       {{"cs2", "started pid=5120 3s after launch"},
        {"cs2", "exited pid=5120 code=0x00000000 (normal exit) after 600s"}}},
      {"short normal run: console tail only",
       {5120, "cs2.exe", 0, 30, true, 0},
       {{"cs2", "started pid=5120 0s after launch"},
        {"cs2", "exited pid=5120 code=0x00000000 (normal exit) after 30s"},
        {"cs2-console", kNoConsole}}},
      {"crash: event query, then console tail",
       {5120, "cs2.exe", 1, 700, true, 0xC0000005u},
       {{"cs2", "started pid=5120 1s after launch"},
        {"cs2", "exited pid=5120 code=0xc0000005 (crash: access violation) after 699s"},
        {"cs2", kNoEvent},
        {"cs2-console", kNoConsole}}},
      {"not openable: polled until gone",
       {5120, "cs2.exe", 2, 41, false, 0},
       {{"cs2", "started pid=5120 2s after launch"},
        {"cs2", "exited pid=5120 code=? (exit code unavailable) after 40s"},
        {"cs2", kNoEvent},
        {"cs2-console", kNoConsole}}},
  };
  // The durations follow from the table: 603 - 3 = 600 s is past the 120 s limit, so no console
  // tail, while 30 s is under it. The unopenable game is found at 2 s and polled every 2 s; it is
  // still listed at 40 and gone at 42, hence 40 s although it ended at 41.
  QuietEventLog q;
  for (const auto& c : cases) {
    FakeDiag d;
    // The explorer.exe entry is not in the pre-launch set, so only the name check keeps it from
    // being followed.
    d.procs = {{77, "explorer.exe", 0, 100000}, c.game};
    std::vector<GameEnd> ends;
    DiagEnv env = d.env();
    env.game_ended = [&ends](const GameEnd& e) { ends.push_back(e); };
    watch_launch(snapshot(), env);
    EXPECT_EQ(d.lines(), c.want) << c.what;
    // The screens hear of the end too.
    ASSERT_EQ(ends.size(), 1u) << c.what;
    EXPECT_EQ(ends[0].pid, c.game.pid);
    // A game that cannot be opened yields no code, so it counts as abnormal even though its
    // scripted code is 0.
    EXPECT_EQ(ends[0].abnormal, c.game.code != 0u || !c.game.openable) << c.what;
    // After a followed game the watcher waits 20 s more for another one, then ends silently.
    int exit_at = c.game.end_s + (c.game.code != 0u || !c.game.openable ? 4 : 0);
    // An abnormal exit also runs the crash report, which moves the fake clock before the 20 s
    // begin; the 4 s added above allow for that. The normal 603 s run gives a window of 623 to
    // 626.
    EXPECT_GE(d.seconds(), exit_at + 20) << c.what;
    EXPECT_LE(d.seconds(), exit_at + 23) << c.what;
  }
}

TEST(Watcher, NoConsolePathSkipsTheConsoleStep) {
  QuietEventLog q;
  FakeDiag d;
  d.procs = {{5120, "cs2.exe", 0, 30, true, 0xC0000409u}};
  LaunchSnapshot s = snapshot();
  // Both reasons for a console tail hold here, a short run and a crash, so the missing path alone
  // must be what drops it. The crash report does not depend on that path.
  s.console_log_path.reset();
  watch_launch(s, d.env());
  EXPECT_EQ(
      d.lines(),
      (Lines{
          {"cs2", "started pid=5120 0s after launch"},
          {"cs2",
           "exited pid=5120 code=0xc0000409 (crash: fail-fast / stack buffer overrun) after 30s"},
          {"cs2", kNoEvent}}));
}

TEST(Watcher, RestartsAreFollowedUpToThreeGames) {
  QuietEventLog q;
  FakeDiag d;
  // Each restart falls inside the 20 s window: 210 is before 220 and 415 before 420. The fourth
  // game starts one second after the third ends, so only the limit of three keeps it out.
  d.procs = {{10, "cs2.exe", 5, 200},
             {11, "cs2.exe", 210, 400},
             {12, "cs2.exe", 415, 600},
             {13, "cs2.exe", 601, 9000}};
  watch_launch(snapshot(), d.env());
  Lines got = d.lines();
  Lines started;
  for (const auto& l : got)
    if (l.second.rfind("started", 0) == 0) started.push_back(l);
  // The seconds count from the launch, not from the previous exit, because the watcher's start
  // time is not reset between games.
  EXPECT_EQ(started, (Lines{{"cs2", "started pid=10 5s after launch"},
                            {"cs2", "started pid=11 210s after launch"},
                            {"cs2", "started pid=12 415s after launch"}}));
  EXPECT_EQ(got.back(), (std::pair<std::string, std::string>{
                            "cs2", "exited pid=12 code=0x00000000 (normal exit) after 185s"}));
  EXPECT_EQ(d.seconds(), 600);  // ends at once after the third, though a fourth runs

  // A restart that comes later than 20 s after the exit is not followed.
  FakeDiag late;
  // The first game ends at 200 and the window closes at 220, ten seconds before pid 11 appears.
  late.procs = {{10, "cs2.exe", 0, 200}, {11, "cs2.exe", 230, 400}};
  watch_launch(snapshot(), late.env());
  for (const auto& l : late.lines()) EXPECT_EQ(l.second.find("pid=11"), std::string::npos);
}

TEST(Watcher, TwoLaunchesWithinTwentySecondsReportEachGameOnce) {
  QuietEventLog q;
  FakeDiag d;
  // The first game ends at 30 s; the operator launches again at 35 s, its game starts at 40 s,
  // while the first launch's watcher still waits for a restart.
  d.procs = {{10, "cs2.exe", 5, 30, true, 0xC0000005u}, {11, "cs2.exe", 40, 300}};
  const int second_launch_at = 35;
  LaunchSnapshot first = snapshot();
  // Without this the first watcher would keep polling until at least 30 + 20 = 50 s and claim the
  // game that starts at 40.
  first.superseded = [&d] { return d.seconds() >= second_launch_at; };
  watch_launch(first, d.env());
  // The same FakeDiag is used, so the clock goes on from where the first watcher stopped. The
  // pre-launch set can stay empty because pid 10 left the list at 30 s.
  LaunchSnapshot second = snapshot();
  watch_launch(second, d.env());

  std::map<std::string, int> reported;  // "started pid=N" and "exited pid=N" lines per game
  // The key is cut at the first space after "pid=", so "exited pid=10 code=..." counts under
  // "exited pid=10".
  for (const auto& [tag, line] : d.lines())
    if (tag == "cs2" && (line.rfind("started", 0) == 0 || line.rfind("exited", 0) == 0))
      ++reported[line.substr(0, line.find(' ', line.find("pid=")))];
  EXPECT_EQ(reported, (std::map<std::string, int>{{"started pid=10", 1},
                                                  {"exited pid=10", 1},
                                                  {"started pid=11", 1},
                                                  {"exited pid=11", 1}}));
  int crash_lines = 0;
  for (const auto& l : d.lines()) crash_lines += l.second == kNoEvent;
  EXPECT_EQ(crash_lines, 1);  // the first game's crash, asked once
}

TEST(Watcher, HlaeExitLine) {
  FakeDiag d;
  platform::SpawnOptions o;
  o.program = "sh";
  o.args = {"-c", "exit 1"};
  auto child = platform::spawn(o);
  ASSERT_TRUE(child);
  // The real child does not move the fake clock, so the line reads 0s however long the shell
  // takes.
  wait_hlae_exit(std::move(child).value(), d.env());
  EXPECT_EQ(d.lines(), (Lines{{"hlae", "exited code=0x00000001 after 0s"}}));
  FakeDiag none;
  // A default-built Child has no process to wait for; the error must still leave one log line.
  wait_hlae_exit(platform::Child(), none.env());
  ASSERT_EQ(none.lines().size(), 1u);
  EXPECT_EQ(none.lines()[0].second.rfind("wait failed: ", 0), 0u);
}

}  // namespace
}  // namespace mokrel
