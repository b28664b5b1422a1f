#include "game/launch.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "steam/test_support.hpp"
#include "steam/text_file.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;
using Json = host::Json;
using Strings = std::vector<std::string>;
using testing::TempDir;
using testing::write_file;

LaunchArgs usual(std::string hlae = "C:\\HLAE\\HLAE.exe",
                 std::string cs2 = "C:\\Steam\\steamapps\\common\\Counter-Strike Global Offensive\\game\\bin\\win64\\cs2.exe") {
  LaunchArgs a;
  a.hlae_path = std::move(hlae);
  a.cs2_exe = std::move(cs2);
  a.width = 1920;
  a.height = 1080;
  a.windowed = a.borderless = a.insecure = a.disable_steam_storage = true;
  a.netcon_port = 31340;
  return a;
}

TEST(LaunchArgs, GameArgumentText) {
  LaunchArgs a = usual();
  EXPECT_EQ(game_argument_text(a),
            "-insecure -afxDisableSteamStorage -windowed -noborder -w 1920 -h 1080 +exec mokrel_mirv "
            "-netconport 31340 -condebug");
  a.windowed = false;
  a.tools = true;
  a.insecure = false;
  a.width = 0;
  a.script_cfg_name = "my_loader";
  EXPECT_EQ(game_arguments(a), (Strings{"-afxDisableSteamStorage", "-tools", "-noborder", "-w", "0", "-h",
                                        "1080", "+exec", "my_loader", "-netconport", "31340", "-condebug"}));
}

TEST(LaunchArgs, HlaeArgumentsOneHookSwitchPerLibraryInOrder) {
  LaunchArgs a = usual();
  const std::string hook = "C:\\HLAE\\x64\\AfxHookSource2.dll";
  Strings base{"-customLoader", "-autoStart", "-noGui", "-hookDllPath", hook};
  Strings tail{"-programPath", a.cs2_exe, "-cmdLine", game_argument_text(a)};
  Strings want = base;
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(hlae_arguments(a, hook), want);
  a.extra_hook_dlls = {"D:\\x\\plovik.dll", "D:\\y\\second.dll"};
  want = base;
  want.insert(want.end(), {"-hookDllPath", "D:\\x\\plovik.dll", "-hookDllPath", "D:\\y\\second.dll"});
  want.insert(want.end(), tail.begin(), tail.end());
  EXPECT_EQ(hlae_arguments(a, hook), want);
}

TEST(LaunchArgs, WindowsCommandLineQuoting) {
  LaunchArgs a = usual();
  EXPECT_EQ(windows_command_line(a.hlae_path, hlae_arguments(a, "C:\\HLAE\\x64\\AfxHookSource2.dll")),
            "\"C:\\HLAE\\HLAE.exe\" -customLoader -autoStart -noGui -hookDllPath "
            "C:\\HLAE\\x64\\AfxHookSource2.dll -programPath "
            "\"C:\\Steam\\steamapps\\common\\Counter-Strike Global Offensive\\game\\bin\\win64\\cs2.exe\" "
            "-cmdLine \"-insecure -afxDisableSteamStorage -windowed -noborder -w 1920 -h 1080 +exec "
            "mokrel_mirv -netconport 31340 -condebug\"");
  struct Case {
    std::string arg, written;
  } cases[] = {
      {"", "\"\""},
      {"plain", "plain"},
      {"a\tb", "\"a\tb\""},
      {"C:\\My Games\\", "\"C:\\My Games\\\\\""},     // a backslash before the closing quote doubles
      {"+echo \"hi\"", "\"+echo \\\"hi\\\"\""},       // quotes inside are escaped
      {"x\\\"y", "x\\\\\\\"y"},                       // backslashes before a quote double too
      {"C:\\a\\b", "C:\\a\\b"},                       // other backslashes stay
  };
  for (const auto& c : cases) EXPECT_EQ(windows_command_line("p", {c.arg}), "\"p\" " + c.written) << c.arg;
}

TEST(LaunchArgs, DecodingErrors) {
  Json good = {{"hlae_path", "h"}, {"cs2_exe", "c"}, {"width", 1920}, {"height", 1080},
               {"windowed", true}, {"borderless", true}, {"insecure", true},
               {"disable_steam_storage", true}, {"tools", false}, {"netcon_port", 31340}};
  auto ok = decode_launch_args(good);
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(ok->script_cfg_name, std::nullopt);
  EXPECT_TRUE(ok->extra_hook_dlls.empty());
  auto with = [&](const char* key, Json v) {
    Json j = good;
    if (v.is_discarded()) j.erase(key);
    else j[key] = v;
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
  EXPECT_EQ(with("width", 0)->width, 0u);
  EXPECT_EQ(with("width", 4294967295ull)->width, 4294967295u);
  EXPECT_EQ(with("script_cfg_name", "my_loader")->script_cfg_name, "my_loader");
  EXPECT_EQ(with("script_cfg_name", Json())->script_cfg_name, std::nullopt);
  EXPECT_EQ(with("unknown", 1)->hlae_path, "h");

  // Missing members are named in declaration order; a bad member comes first.
  Json no_width_tools = good;
  no_width_tools.erase("width");
  no_width_tools.erase("tools");
  EXPECT_EQ(decode_launch_args(no_width_tools).error(), "missing field `width`");
  no_width_tools["netcon_port"] = -5;
  EXPECT_EQ(decode_launch_args(no_width_tools).error(), "invalid value: integer `-5`, expected u16");

  EXPECT_EQ(decode_launch_args("args").error(), "invalid type: string \"args\", expected struct LaunchArgs");
  EXPECT_EQ(decode_launch_args(7).error(), "invalid type: integer `7`, expected struct LaunchArgs");

  Json arr = Json::array({"h", "c", 1, 2, true, false, true, false, true, 9, nullptr});
  auto ar = decode_launch_args(arr);
  ASSERT_TRUE(ar) << ar.error();
  EXPECT_EQ(ar->netcon_port, 9);
  EXPECT_FALSE(ar->borderless);
  arr.push_back(Json::array({"a.dll"}));
  EXPECT_EQ(decode_launch_args(arr)->extra_hook_dlls, Strings{"a.dll"});
  arr.push_back(1);
  EXPECT_EQ(decode_launch_args(arr).error(), "invalid length 13, expected fewer elements in array");
  EXPECT_EQ(decode_launch_args(Json::array({"h", "c"})).error(),
            "invalid length 2, expected struct LaunchArgs with 12 elements");
}

TEST(LaunchArgs, ConsoleLogPath) {
  EXPECT_EQ(console_log_path("/g/game/bin/win64/cs2.exe"), "/g/game/csgo/console.log");
  EXPECT_EQ(console_log_path("/cs2.exe"), std::nullopt);
  EXPECT_EQ(console_log_path("/a/cs2.exe"), std::nullopt);
}

// A launch whose process start and log are recorded, nothing started for real.
struct Recorded {
  std::shared_ptr<std::vector<std::pair<std::string, std::string>>> lines =
      std::make_shared<std::vector<std::pair<std::string, std::string>>>();
  std::shared_ptr<std::vector<Strings>> spawns = std::make_shared<std::vector<Strings>>();
  std::shared_ptr<Strings> programs = std::make_shared<Strings>();
  std::optional<std::string> spawn_error;
  struct NoSteam final : platform::RegistryView {
    std::optional<std::string> read_string(platform::RegistryRoot, std::string_view,
                                           std::string_view) const override {
      return std::nullopt;
    }
  } reg;
  LaunchDeps deps() {
    LaunchDeps d;
    d.registry = &reg;
    d.diag.log = [l = lines](std::string_view t, std::string_view m) { l->emplace_back(t, m); };
    d.diag.list_processes = [] { return std::vector<platform::ProcessEntry>{{4242, "cs2.exe"}}; };
    d.spawn_hlae = [s = spawns, p = programs, e = spawn_error](const std::string& program,
                                                                const Strings& args) -> Result<platform::Child> {
      s->push_back(args);
      p->push_back(program);
      if (e) return err(*e);
      return err("not started in this test");
    };
    d.wall_clock = [] { return std::chrono::system_clock::now(); };
    d.hook_allowed = [](const std::string&) { return true; };
    return d;
  }
};

TEST(LaunchHlae, ChecksInOrderAndNothingHappensBeforeThem) {
  TempDir t;
  std::string hlae = (t / "hlae/HLAE.exe").string();
  std::string hook = (t / "hlae/x64/AfxHookSource2.dll").string();
  std::string cs2 = (t / "cs2/game/bin/win64/cs2.exe").string();
  std::string dll1 = (t / "one.dll").string(), dll2 = (t / "two.dll").string();
  auto args = [&] {
    LaunchArgs a = usual(hlae, cs2);
    a.extra_hook_dlls = {dll1, dll2};
    return a;
  };
  Recorded r;
  EXPECT_EQ(launch_hlae(args(), r.deps()).error(), "HLAE not found: " + hlae);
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
  write_file(dll2, "");
  EXPECT_EQ(launch_hlae(args(), r.deps()).error(), "hook DLL not found: " + dll1);
  EXPECT_TRUE(r.lines->empty());
  EXPECT_TRUE(r.spawns->empty());

  write_file(dll1, "");
  r.spawn_error = "program not found: HLAE.exe";
  EXPECT_EQ(launch_hlae(args(), r.deps()).error(), "failed to spawn HLAE: program not found: HLAE.exe");
  ASSERT_EQ(r.lines->size(), 1u);  // the diag line was written before the start
  EXPECT_EQ(r.lines->at(0).first, "diag");
  EXPECT_EQ(r.lines->at(0).second,
            "env hlae=? cs2=? launchOptions=\"?\" injectors=none proxyDlls=none "
            "extraHookDlls=one.dll,two.dll cs2AlreadyRunning=yes(pid {4242})");
  ASSERT_EQ(r.spawns->size(), 1u);
  EXPECT_EQ(r.spawns->at(0), hlae_arguments(args(), hook));
  EXPECT_EQ(r.programs->at(0), hlae);

  // A folder given as the HLAE path passes the first check.
  std::string folder = (t / "hlaedir/HLAE.exe").string();
  fs::create_directories(folder);
  LaunchArgs f = args();
  f.hlae_path = folder;
  EXPECT_EQ(launch_hlae(f, r.deps()).error().rfind("AfxHookSource2.dll not found at ", 0), 0u);
  write_file(t / "hlaedir/x64/AfxHookSource2.dll", "");
  EXPECT_EQ(launch_hlae(f, r.deps()).error(), "failed to spawn HLAE: program not found: HLAE.exe");
}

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
  EXPECT_FALSE(is_own_reader_library(own, std::nullopt));

  // The launch refuses a library the check does not accept, before anything starts.
  std::string hlae = (t / "hlae/HLAE.exe").string(), cs2 = (t / "cs2/game/bin/win64/cs2.exe").string();
  write_file(hlae, "");
  write_file(t / "hlae/x64/AfxHookSource2.dll", "");
  write_file(cs2, "");
  Recorded r;
  LaunchDeps d = r.deps();
  d.hook_allowed = [own](const std::string& dll) { return is_own_reader_library(dll, fs::path(own)); };
  LaunchArgs a = usual(hlae, cs2);
  a.extra_hook_dlls = {(t / "lib/other.so").string()};
  EXPECT_EQ(launch_hlae(a, d).error(), "hook DLL refused: " + a.extra_hook_dlls[0] + " is not the memory reader library");
  EXPECT_TRUE(r.spawns->empty());
  d.hook_allowed = nullptr;
  a.extra_hook_dlls = {own};
  EXPECT_FALSE(launch_hlae(a, d));
}

// A diagnostics clock that runs fifty times faster than the wall clock, so the watcher's
// waits of 90, 20 and 4 seconds pass in a moment while real processes come and go.
struct FastDiag {
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    std::vector<std::pair<std::string, std::string>> lines;
  };
  std::shared_ptr<Shared> s = std::make_shared<Shared>();
  DiagEnv env() {
    DiagEnv e = live_diag_env();
    auto base = std::chrono::steady_clock::now();
    e.now = [base] { return base + (std::chrono::steady_clock::now() - base) * 50; };
    e.sleep = [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d / 50); };
    e.log = [s = s](std::string_view t, std::string_view m) {
      std::lock_guard<std::mutex> l(s->m);
      s->lines.emplace_back(t, m);
      s->cv.notify_all();
    };
    return e;
  }
  // Waits (real time, bounded) until a line of that tag starts with `prefix`.
  bool wait_for(const std::string& tag, const std::string& prefix) {
    std::unique_lock<std::mutex> l(s->m);
    return s->cv.wait_for(l, std::chrono::seconds(20), [&] {
      for (const auto& [t, m] : s->lines)
        if (t == tag && m.rfind(prefix, 0) == 0) return true;
      return false;
    });
  }
  std::vector<std::pair<std::string, std::string>> lines() {
    std::lock_guard<std::mutex> l(s->m);
    return s->lines;
  }
};

TEST(LaunchHlae, FakeHlaeOnPathStartsAFakeGameThatIsFollowedToItsExit) {
  testing::FakeHome home;
  TempDir bin, t;
  testing::ScopedEnv path("PATH", bin.str() + ":/usr/bin:/bin");
  testing::ScopedEnv record("MOKREL_FAKE_HLAE_ARGS", (t / "hlae-args").string());
  write_file(bin / "HLAE.exe",
             "#!/bin/bash\n"
             "printf '%s\\n' \"$@\" > \"$MOKREL_FAKE_HLAE_ARGS\"\n"
             "(exec -a 'cs2.exe' sleep 0.6) >/dev/null 2>&1 </dev/null &\n"
             "exit 0\n");
  write_file(bin / "wevtutil", "#!/bin/sh\necho '<Event><Data>explorer.exe</Data></Event>'\n");
  fs::permissions(bin / "HLAE.exe", fs::perms::owner_all);
  fs::permissions(bin / "wevtutil", fs::perms::owner_all);

  std::string hlae = (t / "HLAE 2/HLAE.exe").string();
  std::string cs2 = (t / "Steam Library/game/bin/win64/cs2.exe").string();
  std::string reader = (t / "reader/plovik.dll").string();
  write_file(hlae, "");
  write_file(t / "HLAE 2/x64/AfxHookSource2.dll", "");
  write_file(t / "HLAE 2/changelog.xml", "<version>2.190.1</version>");
  write_file(cs2, "");
  write_file(reader, "");
  LaunchArgs a = usual(hlae, cs2);
  a.extra_hook_dlls = {reader};

  FastDiag fast;
  LaunchDeps deps = live_launch_deps();
  deps.diag = fast.env();
  deps.hook_allowed = [reader](const std::string& dll) { return is_own_reader_library(dll, fs::path(reader)); };
  ASSERT_TRUE(launch_hlae(a, deps));

  ASSERT_TRUE(fast.wait_for("hlae", "exited code=0x00000000 after "));
  std::string recorded = testing::read_file(t / "hlae-args");
  Strings argv;
  for (std::string_view l : split_lines(recorded)) argv.emplace_back(l);
  EXPECT_EQ(argv, (Strings{"-customLoader", "-autoStart", "-noGui",
                           "-hookDllPath", (t / "HLAE 2/x64/AfxHookSource2.dll").string(),
                           "-hookDllPath", reader,
                           "-programPath", cs2,
                           "-cmdLine", game_argument_text(a)}));

  ASSERT_TRUE(fast.wait_for("cs2", "exited pid="));
  ASSERT_TRUE(fast.wait_for("cs2-console", "console.log not found"));
  auto lines = fast.lines();
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0].first, "diag");
  EXPECT_EQ(lines[0].second.rfind("env hlae=2.190.1 cs2=? launchOptions=\"?\" ", 0), 0u) << lines[0].second;
  EXPECT_NE(lines[0].second.find("extraHookDlls=plovik.dll"), std::string::npos);
  std::vector<std::string> cs2_lines;
  for (const auto& [tag, msg] : lines)
    if (tag == "cs2") cs2_lines.push_back(msg);
  ASSERT_EQ(cs2_lines.size(), 3u);
  EXPECT_EQ(cs2_lines[0].rfind("started pid=", 0), 0u);
  // Here the exit code of a process that is not our child is unknown.
  EXPECT_NE(cs2_lines[1].find(" code=? (exit code unavailable) after "), std::string::npos) << cs2_lines[1];
  EXPECT_EQ(cs2_lines[2], "crash event: no Windows 'Application Error' for cs2.exe in the last 5 min");
  // The watcher keeps the 20 s wait for a restart; let it end before the fakes go away.
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
}

}  // namespace
}  // namespace mokrel
