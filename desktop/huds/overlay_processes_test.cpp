/*
 * Exercises the overlay and toolkit functions with real child processes and a fake shortcut
 * facility. The fixture installs a starter that runs `sleep` and records the arguments and pid of
 * each child it starts, so the tests can check both what would have been launched and whether the
 * process is still there. Tests that play an operator closing a window send SIGTERM to the
 * recorded pid and call wait_ended before asking the code again.
 */
#include "huds/overlay_processes.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>

#include "huds/hud_commands.hpp"
#include "huds/huds_test_util.hpp"
#include "core/dispatcher.hpp"
#include "services/temp_home_test_util.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;

// An ended child that has not been reaped still accepts signal 0, so this is true only once the
// child was reaped as well. The checks on it therefore also rule out zombies.
bool gone(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

// Blocks until the process has ended, without reaping it.
void wait_ended(pid_t pid) {
  // SIGTERM takes effect some time after kill returns, so without this wait the next check could
  // still see the child running. WNOWAIT leaves the exit status for the code under test to
  // collect.
  siginfo_t info{};
  ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
}

// Each started child is a `sleep` that stands in for the overlay or toolkit program.
class Overlays : public ::testing::Test {
 protected:
  testing::TempHome home;
  std::shared_ptr<testing::FakeShortcuts> fake = std::make_shared<testing::FakeShortcuts>();
  struct Started {
    std::vector<std::string> args;
    pid_t pid;
  };
  // In order of starting, so tests refer to children by index; a refused start adds nothing.
  std::vector<Started> started;
  // When set, the starter fails with this text instead of starting a child.
  std::optional<std::string> refuse;

  void SetUp() override {
    set_shortcut_facility(fake);
    set_child_starter([this](const std::vector<std::string>& args) -> Result<platform::Child> {
      if (refuse) return err(*refuse);
      platform::SpawnOptions o;
      o.program = "sleep";
      o.args = {"300"};
      auto c = platform::spawn(o);
      if (c) started.push_back({args, c->pid()});
      return c;
    });
  }
  void TearDown() override {
    // The children go first, while the fixture still stands. The starter must then be replaced,
    // because it captures `this` and would outlive the fixture in its process-wide slot.
    kill_all_overlays();
    set_child_starter({});
    set_shortcut_facility(nullptr);
  }
};

TEST_F(Overlays, OpeningASlugTwiceLeavesOneChild) {
  ASSERT_TRUE(open_hud_overlay("demo", std::nullopt).ok());
  ASSERT_TRUE(open_hud_overlay("demo", 1234).ok());
  ASSERT_EQ(started.size(), 2u);
  // With no port given, the child gets the default, 9940.
  EXPECT_EQ(started[0].args, (std::vector<std::string>{"--overlay", "--overlay-slug", "demo",
                                                       "--overlay-port", "9940"}));
  EXPECT_EQ(started[1].args.back(), "1234");
  EXPECT_TRUE(gone(started[0].pid));
  EXPECT_FALSE(gone(started[1].pid));
  EXPECT_TRUE(*is_hud_overlay_open("demo"));
}

TEST_F(Overlays, CloseAndIsOpenAgree) {
  EXPECT_FALSE(*is_hud_overlay_open("demo"));
  ASSERT_TRUE(close_hud_overlay("demo").ok());  // nothing open: still fine
  ASSERT_TRUE(open_hud_overlay("demo", std::nullopt).ok());
  ASSERT_TRUE(open_hud_overlay("other", std::nullopt).ok());
  EXPECT_TRUE(*is_hud_overlay_open("demo"));
  ASSERT_TRUE(close_hud_overlay("demo").ok());
  EXPECT_FALSE(*is_hud_overlay_open("demo"));
  EXPECT_TRUE(gone(started[0].pid));
  EXPECT_TRUE(*is_hud_overlay_open("other"));

  // The operator closes the overlay window: the child ends by itself and is forgotten.
  ::kill(started[1].pid, SIGTERM);
  wait_ended(started[1].pid);
  // The first call finds the ended child and erases its entry; the second takes the path where
  // there is no entry. Both must answer false.
  EXPECT_FALSE(*is_hud_overlay_open("other"));
  EXPECT_FALSE(*is_hud_overlay_open("other"));
}

TEST_F(Overlays, SlugRuleAndSpawnFailure) {
  // The three slugs break different rules: a capital letter, an empty text and a slash.
  EXPECT_EQ(open_hud_overlay("Bad", std::nullopt).error(), "slug must match [a-z0-9_-]+");
  EXPECT_EQ(close_hud_overlay("").error(), "slug must be 1..64 chars");
  EXPECT_EQ(is_hud_overlay_open("a/b").error(), "slug must match [a-z0-9_-]+");
  refuse = "no such program";
  EXPECT_EQ(open_hud_overlay("demo", std::nullopt).error(),
            "spawn overlay process: no such program");
  EXPECT_EQ(open_observer_toolkit(std::nullopt).error(), "spawn toolkit process: no such program");
  // The refused start must not leave an entry in the table.
  EXPECT_FALSE(*is_hud_overlay_open("demo"));
}

TEST_F(Overlays, TheToolkitOpensOnce) {
  ASSERT_TRUE(open_observer_toolkit(std::nullopt).ok());
  // The second call succeeds without starting anything, so its port 7000 goes unused while the
  // first toolkit runs.
  ASSERT_TRUE(open_observer_toolkit(7000).ok());
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].args, (std::vector<std::string>{"--toolkit", "--toolkit-port", "9940"}));

  ::kill(started[0].pid, SIGTERM);
  wait_ended(started[0].pid);
  ASSERT_TRUE(open_observer_toolkit(7000).ok());
  ASSERT_EQ(started.size(), 2u);
  // Once the earlier toolkit has ended, the port of the new call counts.
  EXPECT_EQ(started[1].args.back(), "7000");
}

TEST_F(Overlays, MovingThePortReopensWhatRunsThere) {
  ASSERT_TRUE(move_overlays_to_port(9960).ok());  // nothing open: nothing started
  EXPECT_TRUE(started.empty());
  ASSERT_TRUE(open_hud_overlay("demo", std::nullopt).ok());
  ASSERT_TRUE(open_hud_overlay("closed", std::nullopt).ok());
  ASSERT_TRUE(open_observer_toolkit(std::nullopt).ok());
  ::kill(started[1].pid, SIGTERM);  // the operator closed that overlay's window
  wait_ended(started[1].pid);

  ASSERT_TRUE(move_overlays_to_port(9960).ok());
  // Three children from the opens above plus two from the move: `demo` at index 3, then the
  // toolkit at index 4, as overlays are reopened first. `closed` had ended and gets none.
  ASSERT_EQ(started.size(), 5u);
  EXPECT_EQ(started[3].args, overlay_args("demo", 9960));
  EXPECT_EQ(started[4].args, toolkit_args(9960));
  EXPECT_TRUE(gone(started[0].pid));
  EXPECT_TRUE(gone(started[2].pid));
  EXPECT_TRUE(*is_hud_overlay_open("demo"));
  EXPECT_FALSE(*is_hud_overlay_open("closed"));
}

TEST_F(Overlays, KillAllEndsEveryChildAndCanRunTwice) {
  ASSERT_TRUE(open_hud_overlay("a", std::nullopt).ok());
  ASSERT_TRUE(open_hud_overlay("b", std::nullopt).ok());
  kill_all_overlays();
  EXPECT_TRUE(gone(started[0].pid));
  EXPECT_TRUE(gone(started[1].pid));
  kill_all_overlays();
  EXPECT_FALSE(*is_hud_overlay_open("a"));

  ASSERT_TRUE(open_observer_toolkit(std::nullopt).ok());
  ASSERT_TRUE(open_hud_overlay("c", std::nullopt).ok());
  kill_all_overlays();
  // This covers all four children, `a` and `b` from the first round and the toolkit and `c` from
  // the second.
  for (const auto& s : started) EXPECT_TRUE(gone(s.pid));
}

TEST_F(Overlays, OpenRegistersTheKeybindsAndCloseReleasesThem) {
  auto dir = home.data() / "huds" / "demo";
  fs::create_directories(dir);
  // The file has to exist before the overlay opens, because opening is what registers the binds.
  std::ofstream(dir / "keybinds.json") << R"([{"action":"toggle","bind":"alt+1"}])";

  ASSERT_TRUE(open_hud_overlay("demo", std::nullopt).ok());
  ASSERT_TRUE(open_hud_overlay("demo", std::nullopt).ok());
  // The bind written as "alt+1" is registered in the spelling "Alt+1".
  EXPECT_EQ(fake->active(), (std::set<std::string>{"Alt+1"}));
  // The second open releases the first one's registration before adding its own; the fake would
  // refuse a duplicate. The first open had nothing to release.
  EXPECT_EQ(fake->removals, 1);

  // The operator closing the window unregisters nothing; close does.
  ::kill(started[1].pid, SIGTERM);
  wait_ended(started[1].pid);
  EXPECT_FALSE(*is_hud_overlay_open("demo"));
  EXPECT_EQ(fake->active(), (std::set<std::string>{"Alt+1"}));
  ASSERT_TRUE(close_hud_overlay("demo").ok());
  EXPECT_TRUE(fake->active().empty());

  // A slug that is not installed still opens; its keybinds cannot be read.
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(open_hud_overlay("ghost", std::nullopt).ok());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "[overlay] register keybinds failed: hud not installed\n");
  EXPECT_TRUE(*is_hud_overlay_open("ghost"));
}

TEST_F(Overlays, CommandRows) {
  Dispatcher d;
  add_hud_commands(d, testing::installed_as_row());
  CommandContext ctx;
  // 70000 does not fit a 16-bit port, whose largest value is 65535. The command must be refused
  // while its arguments are read, before any child starts.
  host::Json open_args = {{"slug", "demo"}, {"port", 70000}};
  auto refused = d.dispatch({.name = "open_hud_overlay", .args = open_args}, ctx);
  ASSERT_FALSE(refused.ok());
  // rfind from position 0 tests only the beginning of the message, leaving its ending open.
  EXPECT_EQ(refused.error().rfind("invalid args `port` for command `open_hud_overlay`", 0), 0u);
  EXPECT_TRUE(started.empty());

  host::Json args = {{"slug", "demo"}};
  ASSERT_TRUE(d.dispatch({.name = "open_hud_overlay", .args = args}, ctx).ok());
  EXPECT_EQ(started.at(0).args.back(), "9940");
  EXPECT_EQ(*d.dispatch({.name = "is_hud_overlay_open", .args = args}, ctx), host::Json(true));
  // Closing has no value to give, so its success arrives as JSON null.
  EXPECT_EQ(*d.dispatch({.name = "close_hud_overlay", .args = args}, ctx), host::Json(nullptr));
  EXPECT_EQ(*d.dispatch({.name = "is_hud_overlay_open", .args = args}, ctx), host::Json(false));
  ASSERT_TRUE(
      d.dispatch({.name = "open_observer_toolkit", .args = host::Json::object()}, ctx).ok());
  EXPECT_EQ(started.at(1).args.back(), "9940");
}

}  // namespace
}  // namespace mokrel
