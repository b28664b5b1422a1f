/*
 * Checks a launch from its JSON record to the start of HLAE: decoding the record, building the
 * game's and HLAE's argument lists, quoting them into one Windows command line, and the order in
 * which launch_hlae refuses bad paths. The last test creates the needed files one after another in
 * a temporary folder and hands launch_hlae the dependencies of a Recorded, so the start of HLAE is
 * noted and answered with an error, and no process runs. Most expectations compare whole texts or
 * lists, so a reworded message or a moved switch in the launch code fails here.
 */
#include "game/launch.hpp"

#include <gtest/gtest.h>

#include <memory>

#include "game/launch_test_support.hpp"
#include "test_support.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;
using Json = host::Json;
using Strings = std::vector<std::string>;
using testing::Recorded;
using testing::TempDir;
using testing::usual_launch;
using testing::write_file;

// The path in the system's own separators, as the launch builds its paths.
std::string native(fs::path p) { return p.make_preferred().string(); }

// The first half pins the usual record joined into one text, with mokrel_mirv as the +exec name
// because script_cfg_name is unset. The second flips the switches: a false member leaves its
// switch out altogether, and -tools appears right after -afxDisableSteamStorage.
TEST(LaunchArgs, GameArgumentText) {
  LaunchArgs a = usual_launch();
  EXPECT_EQ(
      game_argument_text(a),
      "-insecure -afxDisableSteamStorage -windowed -noborder -w 1920 -h 1080 +exec mokrel_mirv "
      "-netconport 31340 -condebug");
  a.windowed = false;
  a.tools = true;
  a.insecure = false;
  // Zero does not count as unset: it is still written, as "-w" followed by "0".
  a.width = 0;
  a.script_cfg_name = "my_loader";
  EXPECT_EQ(game_arguments(a),
            (Strings{"-afxDisableSteamStorage", "-tools", "-noborder", "-w", "0", "-h", "1080",
                     "+exec", "my_loader", "-netconport", "31340", "-condebug"}));
}

// The libraries' switches go after HLAE's own hook and before -programPath, in the order of
// extra_hook_dlls. The game's arguments stay a single element after -cmdLine, because HLAE has to
// receive them as one value.
TEST(LaunchArgs, HlaeArgumentsOneHookSwitchPerLibraryInOrder) {
  LaunchArgs a = usual_launch();
  const std::string hook = "C:\\HLAE\\x64\\AfxHookSource2.dll";
  Strings base{"-customLoader", "-autoStart", "-noGui", "-hookDllPath", hook};
  Strings tail{"-programPath", a.cs2_exe, "-cmdLine", game_argument_text(a)};
  Strings want = base;
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(hlae_arguments(a, hook), want);
  a.extra_hook_dlls = {"D:\\x\\plovik.dll", "D:\\y\\second.dll"};
  want = base;
  want.insert(want.end(),
              {"-hookDllPath", "D:\\x\\plovik.dll", "-hookDllPath", "D:\\y\\second.dll"});
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(hlae_arguments(a, hook), want);
}

// The program is quoted even when it needs no quotes, as "p" shows below, while an argument is
// wrapped only when it is empty or holds white space. The game's text after -cmdLine holds spaces,
// so it is wrapped as a whole and stays one argument.
TEST(LaunchArgs, WindowsCommandLineQuoting) {
  LaunchArgs a = usual_launch();
  EXPECT_EQ(
      windows_command_line(a.hlae_path, hlae_arguments(a, "C:\\HLAE\\x64\\AfxHookSource2.dll")),
      "\"C:\\HLAE\\HLAE.exe\" -customLoader -autoStart -noGui -hookDllPath "
      "C:\\HLAE\\x64\\AfxHookSource2.dll -programPath "
      "\"C:\\Steam\\steamapps\\common\\Counter-Strike Global "
      "Offensive\\game\\bin\\win64\\cs2.exe\" "
      "-cmdLine \"-insecure -afxDisableSteamStorage -windowed -noborder -w 1920 -h 1080 +exec "
      "mokrel_mirv -netconport 31340 -condebug\"");
  struct Case {
    std::string arg, written;
  } cases[] = {
      {"", "\"\""},
      {"plain", "plain"},
      {"a\tb", "\"a\tb\""},
      {"C:\\My Games\\", "\"C:\\My Games\\\\\""},  // a backslash before the closing quote doubles
      {"+echo \"hi\"", "\"+echo \\\"hi\\\"\""},    // quotes inside are escaped
      {"x\\\"y", "x\\\\\\\"y"},                    // backslashes before a quote double too
      {"C:\\a\\b", "C:\\a\\b"},                    // other backslashes stay
  };
  for (const auto& c : cases)
    EXPECT_EQ(windows_command_line("p", {c.arg}), "\"p\" " + c.written) << c.arg;
}

TEST(LaunchArgs, DecodingErrors) {
  Json good = {{"hlae_path", "h"}, {"cs2_exe", "c"},
               {"width", 1920},    {"height", 1080},
               {"windowed", true}, {"borderless", true},
               {"insecure", true}, {"disable_steam_storage", true},
               {"tools", false},   {"netcon_port", 31340}};
  auto ok = decode_launch_args(good);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->script_cfg_name, std::nullopt);
  EXPECT_TRUE(ok->extra_hook_dlls.empty());
  // Decodes a copy of the good record with one member changed, so each case fails for that member
  // alone. A discarded value stands for removing the key; null could not serve as that mark, since
  // null is itself a value under test.
  auto with = [&](const char* key, Json v) {
    Json j = good;
    if (v.is_discarded())
      j.erase(key);
    else
      j[key] = v;
    return decode_launch_args(j);
  };
  const Json gone = Json(Json::value_t::discarded);
  struct Case {
    const char* key;
    Json value;
    const char* error;
  } cases[] = {
      {"width", -1, "invalid value: integer `-1`, expected u32"},
      {"width", 1.5, "invalid type: floating point `1.5`, expected u32"},
      {"width", 4294967296ull, "invalid value: integer `4294967296`, expected u32"},
      {"netcon_port", 70000, "invalid value: integer `70000`, expected u16"},
      {"windowed", 1, "invalid type: integer `1`, expected a boolean"},
      {"hlae_path", Json(), "invalid type: null, expected a string"},
      {"cs2_exe", gone, "missing field `cs2_exe`"},
      {"netcon_port", gone, "missing field `netcon_port`"},
      {"extra_hook_dlls", "x.dll", "invalid type: string \"x.dll\", expected a sequence"},
      {"extra_hook_dlls", Json::array({1}), "invalid type: integer `1`, expected a string"},
      {"script_cfg_name", 5, "invalid type: integer `5`, expected a string"},
  };
  for (const auto& c : cases) {
    auto r = with(c.key, c.value);
    ASSERT_FALSE(r) << c.key;
    EXPECT_EQ(r.error(), c.error) << c.key;
  }
  // Both ends of the unsigned 32-bit range are accepted; 4294967296, one past the upper end, is
  // refused in the table above.
  EXPECT_EQ(with("width", 0)->width, 0u);
  EXPECT_EQ(with("width", 4294967295ull)->width, 4294967295u);
  EXPECT_EQ(with("script_cfg_name", "my_loader")->script_cfg_name, "my_loader");
  // For this optional member null means the same as leaving it out, whereas null for hlae_path is
  // an error.
  EXPECT_EQ(with("script_cfg_name", Json())->script_cfg_name, std::nullopt);
  // A key the record does not know is ignored, and the rest decodes as before.
  EXPECT_EQ(with("unknown", 1)->hlae_path, "h");

  // Missing members are named in declaration order; a bad member comes first.
  Json no_width_tools = good;
  no_width_tools.erase("width");
  no_width_tools.erase("tools");
  EXPECT_EQ(decode_launch_args(no_width_tools).error(), "missing field `width`");
  no_width_tools["netcon_port"] = -5;
  EXPECT_EQ(decode_launch_args(no_width_tools).error(),
            "invalid value: integer `-5`, expected u16");

  EXPECT_EQ(decode_launch_args("args").error(),
            "invalid type: string \"args\", expected struct LaunchArgs");
  EXPECT_EQ(decode_launch_args(7).error(), "invalid type: integer `7`, expected struct LaunchArgs");

  // The array form goes by position: the ten required members, so index 5 is borderless and index
  // 9 is netcon_port, then null for script_cfg_name. The twelfth member, extra_hook_dlls, may be
  // left off the end.
  Json arr = Json::array({"h", "c", 1, 2, true, false, true, false, true, 9, nullptr});
  auto ar = decode_launch_args(arr);
  ASSERT_TRUE(ar) << ar.error();
  EXPECT_EQ(ar->netcon_port, 9);
  EXPECT_FALSE(ar->borderless);
  arr.push_back(Json::array({"a.dll"}));
  EXPECT_EQ(decode_launch_args(arr)->extra_hook_dlls, Strings{"a.dll"});
  // This makes thirteen elements, one more than the record has members, and the surplus is refused
  // instead of ignored.
  arr.push_back(1);
  EXPECT_EQ(decode_launch_args(arr).error(), "invalid length 13, expected fewer elements in array");
  EXPECT_EQ(decode_launch_args(Json::array({"h", "c"})).error(),
            "invalid length 2, expected struct LaunchArgs with 12 elements");
}

// Each step creates the file the previous refusal named, so the next call gets exactly one check
// further: HLAE, the hook library beside it, the game, then the extra libraries.
TEST(LaunchHlae, ChecksInOrderAndNothingHappensBeforeThem) {
  TempDir t;
  std::string hlae = native(t / "hlae/HLAE.exe");
  std::string hook = native(t / "hlae/x64/AfxHookSource2.dll");
  std::string cs2 = native(t / "cs2/game/bin/win64/cs2.exe");
  std::string dll1 = native(t / "one.dll"), dll2 = native(t / "two.dll");
  auto args = [&] {
    LaunchArgs a = usual_launch(hlae, cs2);
    a.extra_hook_dlls = {dll1, dll2};
    return a;
  };
  Recorded r;
  EXPECT_EQ(launch_hlae(args(), r.deps()).error(), "HLAE not found: " + hlae);
  // The root folder exists, so it passes the existence check even though HLAE.exe has not been
  // written yet, and the parent check answers instead.
  LaunchArgs root = args();
  root.hlae_path = "/";
  EXPECT_EQ(launch_hlae(root, r.deps()).error(), "HLAE has no parent dir");
  write_file(hlae, "");
  EXPECT_EQ(launch_hlae(args(), r.deps()).error(),
            "AfxHookSource2.dll not found at " + hook +
                " \u2014 is this an HLAE 2.x install with CS2 support?");
  write_file(hook, "");
  EXPECT_EQ(launch_hlae(args(), r.deps()).error(), "CS2 exe not found: " + cs2);
  write_file(cs2, "");
  // Only the second library exists at this point, so the error has to name the first.
  write_file(dll2, "");
  EXPECT_EQ(launch_hlae(args(), r.deps()).error(), "hook DLL not found: " + dll1);
  // After five refusals there is still no log line and no start: every check comes before the
  // first side effect.
  EXPECT_TRUE(r.lines->empty());
  EXPECT_TRUE(r.spawns->empty());

  write_file(dll1, "");
  // Must be set before deps() is called, which copies the error into the spawn callback. The
  // recorded lines and starts are shared pointers, so those remain visible through r.
  r.spawn_error = "program not found: HLAE.exe";
  EXPECT_EQ(launch_hlae(args(), r.deps()).error(),
            "failed to spawn HLAE: program not found: HLAE.exe");
  ASSERT_EQ(r.lines->size(), 1u);  // the diag line was written before the start
  EXPECT_EQ(r.lines->at(0).first, "diag");
  // The pid 4242 comes from the fixed process list in Recorded. A game that is already running is
  // only reported here; the launch still goes on to the start.
  EXPECT_EQ(r.lines->at(0).second,
            "env hlae=? cs2=? launchOptions=\"?\" injectors=none proxyDlls=none "
            "extraHookDlls=one.dll,two.dll cs2AlreadyRunning=yes(pid {4242})");
  ASSERT_EQ(r.spawns->size(), 1u);
  EXPECT_EQ(r.spawns->at(0), hlae_arguments(args(), hook));
  EXPECT_EQ(r.programs->at(0), hlae);

  // A folder given as the HLAE path passes the first check.
  std::string folder = native(t / "hlaedir/HLAE.exe");
  fs::create_directories(folder);
  LaunchArgs f = args();
  f.hlae_path = folder;
  EXPECT_EQ(launch_hlae(f, r.deps()).error().rfind("AfxHookSource2.dll not found at ", 0), 0u);
  // With the hook library beside the folder, and the game and extra libraries left from the steps
  // above, this launch also gets as far as the start.
  write_file(t / "hlaedir/x64/AfxHookSource2.dll", "");
  EXPECT_EQ(launch_hlae(f, r.deps()).error(), "failed to spawn HLAE: program not found: HLAE.exe");
}

}  // namespace
}  // namespace mokrel
