// The launch on Linux: POSIX paths, linked reader libraries, and a fake HLAE.exe on PATH (a
// shell script) that starts a fake game.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "game/launch.hpp"
#include "game/launch_test_support.hpp"
#include "test_support.hpp"
#include "text/text_file.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;
using testing::FastDiag;
using testing::Recorded;
using testing::TempDir;
using testing::usual_launch;
using testing::write_file;

// The three steps up from /g/game/bin/win64/cs2.exe lead through win64 and bin to /g/game, to
// which csgo/console.log is added. /a/cs2.exe has only /a and the root above it, one too few.
TEST(LaunchArgs, ConsoleLogPath) {
  EXPECT_EQ(console_log_path("/g/game/bin/win64/cs2.exe"), "/g/game/csgo/console.log");
  EXPECT_EQ(console_log_path("/cs2.exe"), std::nullopt);
  EXPECT_EQ(console_log_path("/a/cs2.exe"), std::nullopt);
}

// The check goes by which file a path leads to, not by its name. The same file name in another
// folder is refused, while a symbolic link called link.so is accepted because it resolves to the
// reader.
TEST(LaunchHlae, OnlyOurOwnReaderLibraryIsHooked) {
  TempDir t;
  std::string own = (t / "lib/libplovik.so").string();
  write_file(own, "");
  write_file(t / "lib/other.so", "");
  write_file(t / "elsewhere/libplovik.so", "");
  fs::create_symlink(own, t / "link.so");
  struct Case {
    std::string dll;
    bool ok;
  };
  // A relative path is refused whatever it might lead to, and so are a missing file and an empty
  // path.
  const Case cases[] = {
      {own, true},
      {(t / "lib/../lib/libplovik.so").string(), true},
      {(t / "link.so").string(), true},
      {(t / "elsewhere/libplovik.so").string(), false},
      {(t / "lib/other.so").string(), false},
      {"lib/libplovik.so", false},
      {(t / "lib/missing.so").string(), false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_own_reader_library(c.dll, fs::path(own)), c.ok) << c.dll;
  // Without a known reader of our own there is nothing to match, so even the right path is
  // refused.
  EXPECT_FALSE(is_own_reader_library(own, std::nullopt));

  // The launch refuses a library the check does not accept, before anything starts.
  std::string hlae = (t / "hlae/HLAE.exe").string(),
              cs2 = (t / "cs2/game/bin/win64/cs2.exe").string();
  write_file(hlae, "");
  write_file(t / "hlae/x64/AfxHookSource2.dll", "");
  write_file(cs2, "");
  Recorded r;
  LaunchDeps d = r.deps();
  d.hook_allowed = [own](const std::string& dll) {
    return is_own_reader_library(dll, fs::path(own));
  };
  LaunchArgs a = usual_launch(hlae, cs2);
  // This library exists, so the refusal comes from hook_allowed and not from the missing-file
  // check.
  a.extra_hook_dlls = {(t / "lib/other.so").string()};
  EXPECT_EQ(launch_hlae(a, d).error(),
            "hook DLL refused: " + a.extra_hook_dlls[0] + " is not the memory reader library");
  EXPECT_TRUE(r.spawns->empty());
  d.hook_allowed = nullptr;
  a.extra_hook_dlls = {own};
  EXPECT_FALSE(launch_hlae(a, d));
}

// Runs the launch with real processes, from the start of HLAE to the game's exit, and reads the
// outcome from the log lines of the watching threads.
TEST(LaunchHlae, FakeHlaeOnPathStartsAFakeGameThatIsFollowedToItsExit) {
  testing::FakeHome home;
  TempDir bin, t;
  // The temporary folder comes first, so HLAE.exe and wevtutil resolve to the fakes below; the
  // system folders stay for bash and sleep.
  testing::ScopedEnv path("PATH", bin.str() + ":/usr/bin:/bin");
  testing::ScopedEnv record("MOKREL_FAKE_HLAE_ARGS", (t / "hlae-args").string());
  // The fake writes its arguments one per line, leaves a background process and exits at once, so
  // HLAE ends before the game. With exec -a the sleeper carries the name cs2.exe, by which the
  // watcher can find it. Its streams are redirected so that it does not hold HLAE's open.
  write_file(bin / "HLAE.exe",
             "#!/bin/bash\n"
             "printf '%s\\n' \"$@\" > \"$MOKREL_FAKE_HLAE_ARGS\"\n"
             "(exec -a 'cs2.exe' sleep 0.6) >/dev/null 2>&1 </dev/null &\n"
             "exit 0\n");
  // The event names explorer.exe, so the crash lookup must filter by program and report none for
  // cs2.exe.
  write_file(bin / "wevtutil", "#!/bin/sh\necho '<Event><Data>explorer.exe</Data></Event>'\n");
  fs::permissions(bin / "HLAE.exe", fs::perms::owner_all);
  fs::permissions(bin / "wevtutil", fs::perms::owner_all);

  // The folders have spaces in their names, to show that each path reaches HLAE as one argument.
  // This HLAE.exe is an empty file that only satisfies the path check; the script on PATH is what
  // runs.
  std::string hlae = (t / "HLAE 2/HLAE.exe").string();
  std::string cs2 = (t / "Steam Library/game/bin/win64/cs2.exe").string();
  std::string reader = (t / "reader/plovik.dll").string();
  write_file(hlae, "");
  write_file(t / "HLAE 2/x64/AfxHookSource2.dll", "");
  write_file(t / "HLAE 2/changelog.xml", "<version>2.190.1</version>");
  write_file(cs2, "");
  write_file(reader, "");
  LaunchArgs a = usual_launch(hlae, cs2);
  a.extra_hook_dlls = {reader};

  // At fifty times speed the watcher's 20 s wait takes 0.4 s, and the game's 0.6 s of life counts
  // as about 30 s.
  FastDiag fast;
  // The live way of starting HLAE is kept; just the diagnostics and the library check are
  // replaced.
  LaunchDeps deps = live_launch_deps();
  deps.diag = fast.env();
  deps.hook_allowed = [reader](const std::string& dll) {
    return is_own_reader_library(dll, fs::path(reader));
  };
  ASSERT_TRUE(launch_hlae(a, deps));

  // Waiting for HLAE's exit first ensures that the argument file is complete before it is read.
  ASSERT_TRUE(fast.wait_for("hlae", "exited code=0x00000000 after "));
  std::string recorded = testing::read_file(t / "hlae-args");
  Strings argv;
  for (std::string_view l : split_lines(recorded)) argv.emplace_back(l);
  EXPECT_EQ(argv, (Strings{"-customLoader", "-autoStart", "-noGui", "-hookDllPath",
                           (t / "HLAE 2/x64/AfxHookSource2.dll").string(), "-hookDllPath", reader,
                           "-programPath", cs2, "-cmdLine", game_argument_text(a)}));

  // The fake game writes no console.log, so the report after its exit says the file was not found.
  // The lines are copied once both messages have arrived.
  ASSERT_TRUE(fast.wait_for("cs2", "exited pid="));
  ASSERT_TRUE(fast.wait_for("cs2-console", "console.log not found"));
  auto lines = fast.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].first, "diag");
  EXPECT_EQ(lines[0].second.rfind("env hlae=2.190.1 cs2=? launchOptions=\"?\" ", 0), 0u)
      << lines[0].second;
  EXPECT_NE(lines[0].second.find("extraHookDlls=plovik.dll"), std::string::npos);
  std::vector<std::string> cs2_lines;
  for (const auto& [tag, msg] : lines)
    if (tag == "cs2") cs2_lines.push_back(msg);
  ASSERT_EQ(cs2_lines.size(), 3u);
  EXPECT_EQ(cs2_lines[0].rfind("started pid=", 0), 0u);
  // Here the exit code of a process that is not our child is unknown.
  EXPECT_NE(cs2_lines[1].find(" code=? (exit code unavailable) after "), std::string::npos)
      << cs2_lines[1];
  EXPECT_EQ(cs2_lines[2],
            "crash event: no Windows 'Application Error' for cs2.exe in the last 5 min");
  // The watcher keeps the 20 s wait for a restart; let it end before the fakes go away.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
}

}  // namespace
}  // namespace mokrel
