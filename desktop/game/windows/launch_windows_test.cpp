// The launch on Windows against the real system: HLAE.exe and cs2.exe are copies of the
// argument probe in folders with blanks and non-ASCII names, started through CreateProcessW
// and followed through their process handles. Only the diagnostics clock is ours.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "game/launch.hpp"
#include "game/launch_test_support.hpp"
#include "platform/folders.hpp"
#include "platform/path_utf8.hpp"
#include "test_support.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using platform::path_from_utf8;
using platform::path_to_utf8;
using testing::FastDiag;
using testing::Recorded;
using testing::TempDir;
using testing::usual_launch;
using testing::write_file;

TEST(LaunchOnWindows, ConsoleLogPathThreeFoldersUp) {
  struct Case {
    const char* cs2;
    std::optional<std::string> log;
  } cases[] = {
      {"C:\\Steam\\game\\bin\\win64\\cs2.exe", "C:\\Steam\\game\\csgo\\console.log"},
      {"D:/Games/CS2/game/bin/win64/cs2.exe", "D:/Games/CS2/game\\csgo\\console.log"},
      {"C:\\a\\b\\cs2.exe", "C:\\csgo\\console.log"},
      {"D:\\cs2.exe", std::nullopt},
      {"C:\\a\\cs2.exe", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(console_log_path(c.cs2), c.log) << c.cs2;
}

// The arguments each run of the probe recorded, argv[0] first.
std::vector<Strings> probe_runs(const fs::path& record) {
  std::vector<Strings> runs;
  Strings run;
  std::string arg;
  for (char c : testing::read_file(record)) {
    if (c == '\0') {
      run.push_back(arg);
      arg.clear();
    } else if (c == '\n' && arg.empty()) {
      runs.push_back(run);
      run.clear();
    } else {
      arg += c;
    }
  }
  return runs;
}

// An HLAE install, a game folder and our reader library under `root`, all in folders whose
// names hold blanks and letters outside ASCII.
struct Install {
  std::string hlae, hook, cs2, console, reader;

  explicit Install(const fs::path& root) {
    std::string base = path_to_utf8(root);
    std::string hlae_dir = base + "\\HLAE Ünïcødé ж";
    std::string game =
        base + "\\Steam Bibliothèque\\steamapps\\common\\Counter-Strike Global Offensive\\game";
    hlae = hlae_dir + "\\HLAE.exe";
    hook = hlae_dir + "\\x64\\AfxHookSource2.dll";
    cs2 = game + "\\bin\\win64\\cs2.exe";
    console = game + "\\csgo\\console.log";
    reader = base + "\\Leser ü\\lib\\plovik.dll";
    fs::path probe = platform::executable_dir() / "argv_probe.exe";
    for (const std::string* exe : {&hlae, &cs2}) {
      fs::create_directories(path_from_utf8(*exe).parent_path());
      fs::copy_file(probe, path_from_utf8(*exe));
    }
    write_file(path_from_utf8(hook), "");
    write_file(path_from_utf8(hlae_dir + "\\changelog.xml"),
               "<changelog><version> 2.190.1 </version>");
    write_file(path_from_utf8(game + "\\csgo\\steam.inf"),
               "ClientVersion=2000\r\nPatchVersion=1.40.9.1\r\n");
    write_file(path_from_utf8(game + "\\bin\\win64\\dxgi.dll"), "");
    write_file(path_from_utf8(console), "a line from an earlier game run\n");
    write_file(path_from_utf8(reader), "");
  }
};

LaunchDeps real_deps(FastDiag& fast, const Recorded& no_steam, const std::string& reader) {
  LaunchDeps deps = live_launch_deps();
  deps.registry = &no_steam.reg;
  deps.diag = fast.env();
  deps.hook_allowed = [reader](const std::string& dll) {
    return is_own_reader_library(dll, path_from_utf8(reader));
  };
  return deps;
}

TEST(LaunchOnWindows, HlaeGetsItsArgumentsAndTheReportFollowsTheGameToItsExit) {
  TempDir t;
  Install in(t.path());
  LaunchArgs a = usual_launch(in.hlae, in.cs2);
  a.extra_hook_dlls = {in.reader};
  testing::ScopedEnv record("MOKREL_PROBE_OUT", path_to_utf8(t / "hlae-argv"));
  testing::ScopedEnv code("MOKREL_PROBE_EXIT", "42");

  FastDiag fast;
  Recorded no_steam;
  ASSERT_TRUE(launch_hlae(a, real_deps(fast, no_steam, in.reader)));

  // The game writes its console while it runs, then crashes.
  {
    std::ofstream log(path_from_utf8(in.console), std::ios::binary | std::ios::app);
    log << "Host_Init\r\n\r\n   \nLoaded client.dll\n";
  }
  platform::SpawnOptions game;
  game.program = in.cs2;
  game.env = {{"MOKREL_PROBE_OUT", ""},
              {"MOKREL_PROBE_SLEEP_MS", "300"},
              {"MOKREL_PROBE_EXIT", "0xC0000005"}};
  auto cs2 = platform::spawn(game);
  ASSERT_TRUE(cs2) << cs2.error();
  const std::string pid = std::to_string(cs2->pid());

  ASSERT_TRUE(fast.wait_for("hlae", "exited code=0x0000002a after "));
  ASSERT_TRUE(fast.wait_for("cs2-console", "Loaded client.dll"));

  // What HLAE received through the real command line: every argument back as it was built.
  auto runs = probe_runs(t / "hlae-argv");
  ASSERT_EQ(runs.size(), 1u);
  Strings want{in.hlae};
  for (const auto& arg : hlae_arguments(a, in.hook)) want.push_back(arg);
  EXPECT_EQ(runs[0], want);
  EXPECT_EQ(
      runs[0].back(),
      "-insecure -afxDisableSteamStorage -windowed -noborder -w 1920 -h 1080 +exec mokrel_mirv "
      "-netconport 31340 -condebug");

  EXPECT_EQ(
      fast.tagged("diag"),
      Strings{"env hlae=2.190.1 cs2=1.40.9.1 launchOptions=\"?\" injectors=none proxyDlls=dxgi.dll "
              "extraHookDlls=plovik.dll cs2AlreadyRunning=no"});
  auto game_lines = fast.tagged("cs2");
  ASSERT_EQ(game_lines.size(), 3u);
  EXPECT_EQ(game_lines[0].rfind("started pid=" + pid + " ", 0), 0u) << game_lines[0];
  EXPECT_EQ(game_lines[1].rfind(
                "exited pid=" + pid + " code=0xc0000005 (crash: access violation) after ", 0),
            0u)
      << game_lines[1];
  EXPECT_EQ(game_lines[2].rfind("crash", 0), 0u)
      << game_lines[2];  // whatever this system's event log says
  // Only what was written during this launch, blank lines left out.
  EXPECT_EQ(fast.tagged("cs2-console"),
            (Strings{"last 2 line(s):", "Host_Init", "Loaded client.dll"}));
  // The watcher keeps its 20 s wait for a restart; let it end before the folders go away.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
}

TEST(LaunchOnWindows, AProgramThatCannotStartFailsAfterTheReportLine) {
  TempDir t;
  Install in(t.path());
  write_file(path_from_utf8(in.hlae), "not a program");
  FastDiag fast;
  Recorded no_steam;
  auto r = launch_hlae(usual_launch(in.hlae, in.cs2), real_deps(fast, no_steam, in.reader));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().rfind("failed to spawn HLAE: ", 0), 0u) << r.error();
  EXPECT_GT(r.error().size(), std::string("failed to spawn HLAE: ").size());
  auto lines = fast.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].first, "diag");
}

}  // namespace
}  // namespace mokrel
