/*
 * Tests the environment line from its parts up to the whole. Process lists are made in memory,
 * while versions, proxy libraries and Steam options come from small folder trees written to a
 * temporary folder. A registry stub points the Steam lookup at such a tree. Several tests add
 * files step by step and check after each step, so their order matters.
 */
#include "diag/env_report.hpp"

#include <gtest/gtest.h>

#include <map>

#include "test_support.hpp"
#include "text/text_file.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;
using platform::ProcessEntry;
using testing::make_dir;
using testing::TempDir;
using testing::write_file;

// Answers only for the SteamPath value of the current user, whatever key path is asked for; a
// nullopt path plays a machine without Steam.
class OneSteamPath final : public platform::RegistryView {
 public:
  explicit OneSteamPath(std::optional<std::string> p) : p_(std::move(p)) {}
  std::optional<std::string> read_string(platform::RegistryRoot r, std::string_view,
                                         std::string_view name) const override {
    if (r == platform::RegistryRoot::CurrentUser && name == "SteamPath") return p_;
    return std::nullopt;
  }

 private:
  std::optional<std::string> p_;
};

std::vector<ProcessEntry> procs(std::initializer_list<const char*> names) {
  std::vector<ProcessEntry> out;
  // Pids count up from 100, so each made-up process has its own.
  uint32_t pid = 100;
  for (const char* n : names) out.push_back({pid++, n});
  return out;
}

TEST(EnvReport, Injectors) {
  // OBS64.EXE is reported as obs64.exe, in the spelling of the table and not that of the process.
  EXPECT_EQ(injectors_running(procs({"Discord.exe", "OBS64.EXE", "vgc.exe", "explorer.exe"})),
            "Discord.exe,obs64.exe,vgc.exe");
  EXPECT_EQ(injectors_running(procs({"discord.exe", "discord.exe"})), "Discord.exe");
  // Neither a longer name nor one without its extension counts.
  EXPECT_EQ(injectors_running(procs({"RTSS64.exe", "Discord"})), "none");
  // Names every table entry once, so adding or removing one there has to be repeated here. The
  // expected order is by byte, with lower-case names last.
  EXPECT_EQ(
      injectors_running(procs({"RTSS.exe", "MSIAfterburner.exe", "Overwolf.exe", "FACEIT.exe",
                               "FACEITService.exe", "ESEAClient.exe", "vgc.exe", "Discord.exe",
                               "NVIDIA Overlay.exe", "obs64.exe", "Medal.exe", "SteelSeriesGG.exe",
                               "GameBar.exe"})),
      "Discord.exe,ESEAClient.exe,FACEIT.exe,FACEITService.exe,GameBar.exe,MSIAfterburner.exe,"
      "Medal.exe,NVIDIA Overlay.exe,Overwolf.exe,RTSS.exe,SteelSeriesGG.exe,obs64.exe,vgc.exe");
}

TEST(EnvReport, ProxyLibrariesHookNamesAndRunningGame) {
  TempDir t;
  std::string exe = (t / "game/bin/win64/cs2.exe").string();
  write_file(exe, "");
  EXPECT_EQ(proxy_dlls_beside(exe), "none");
  write_file(t / "game/bin/win64/winmm.dll", "");
  make_dir(t / "game/bin/win64/dxgi.dll");  // a folder of that name counts too
  EXPECT_EQ(proxy_dlls_beside(exe), "dxgi.dll,winmm.dll");
  // A bare file name has no parent folder to look in.
  EXPECT_EQ(proxy_dlls_beside("cs2.exe"), "none");

  EXPECT_EQ(extra_hook_names({}), "none");
  // A trailing slash is ignored, while the root and ".." have no file name and are left out.
  EXPECT_EQ(extra_hook_names({"/opt/tools/reader.dll", "/opt/x/other.dll/", "/", "/opt/.."}),
            "reader.dll,other.dll");

  EXPECT_EQ(already_running(game_pids(procs({"explorer.exe"}))), "no");
  EXPECT_EQ(already_running(game_pids({{4242, "CS2.EXE"}})), "yes(pid {4242})");
  // Given as 5120 then 4242, the pids come out in ascending order.
  EXPECT_EQ(already_running(game_pids({{5120, "cs2.exe"}, {4242, "cs2.exe"}})),
            "yes(pid {4242, 5120})");
}

TEST(EnvReport, VersionsFromChangelogAndSteamInf) {
  EXPECT_EQ(hlae_version_in("<changelog><release><version> 2.170.0 </version></release>"
                            "<release><version>2.169.0</version>"),
            "2.170.0");
  EXPECT_EQ(hlae_version_in("<version>2.170.0"), std::nullopt);
  // The end tag stands before the start tag, so it does not close it.
  EXPECT_EQ(hlae_version_in("</version><version>"), std::nullopt);
  // A tag or key with nothing after it yields an empty string, which is distinct from none.
  EXPECT_EQ(hlae_version_in("<version></version>"), "");
  EXPECT_EQ(patch_version_in("ClientVersion=2000\r\nPatchVersion=1.40.9.8\r\nProductName=cs2\r\n"),
            "1.40.9.8");
  EXPECT_EQ(patch_version_in("patchversion=1.0\n"), std::nullopt);
  EXPECT_EQ(patch_version_in("PatchVersion="), "");
}

TEST(EnvReport, LaunchOptionsText) {
  auto real = read_utf8_file(testing::fixture(
      "steam/localconfig.2021.Apps-capitalised.730-with-LaunchOptions.fragment.vdf"));
  ASSERT_TRUE(real);
  EXPECT_EQ(
      launch_options_in(*real),
      "-high -threads 4 -nod9d3ex1 -d3d9ex -novid -console -nojoy -freq 59 +exec autoexec.cfg");
  struct Case {
    const char* text;
    std::optional<std::string> want;
  } cases[] = {
      {R"("x" "730" "730" { "LaunchOptions" "-novid" })", "-novid"},        // first 730 is a value
      {R"("730" { "a" "b" } "730" { "LaunchOptions" "-x" })", "-x"},        // block without the key
      {R"("730" { "LaunchOptions" "+say \"hi\" -w" })", "+say \"hi\" -w"},  // escaped quotes
      {R"("730" { "LaunchOptions" "" })", ""},
      {R"("730" { "LaunchOptions" "-novid" )", std::nullopt},  // the block never ends
      {R"("730" { "launchoptions" "-novid" })", std::nullopt},
      {R"("730")", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(launch_options_in(c.text), c.want) << c.text;
}

TEST(EnvReport, NewestLocalconfigWins) {
  TempDir t;
  std::string steam = (t / "Steam").string();
  OneSteamPath reg(steam);
  // The next checks go one level deeper each time: no Steam path, no userdata folder, then a user
  // without the file. Each must give none without failing.
  EXPECT_EQ(steam_launch_options(OneSteamPath(std::nullopt)), std::nullopt);
  make_dir(steam);
  EXPECT_EQ(steam_launch_options(reg), std::nullopt);  // no userdata
  make_dir(t / "Steam/userdata/1");                    // a user without the file
  EXPECT_EQ(steam_launch_options(reg), std::nullopt);
  // Write times are set by hand because files written in quick succession could share one. A
  // larger `age_s` means an older file.
  auto user = [&](const char* id, const char* opts, int age_s) {
    fs::path f = t / (std::string("Steam/userdata/") + id + "/config/localconfig.vdf");
    write_file(f, std::string("\"730\" { \"LaunchOptions\" \"") + opts + "\" }");
    fs::last_write_time(f, fs::file_time_type::clock::now() - std::chrono::seconds(age_s));
  };
  user("222", "-older", 500);
  user("111", "-newer", 10);
  user("333", "-oldest", 900);
  // The newest user is neither the first nor the last one written, so the age must be what
  // decides.
  EXPECT_EQ(steam_launch_options(reg), "-newer");

  // A newer user whose file cannot be read (here a folder of that name, or text that is not
  // UTF-8) is passed over for the next most recent one.
  make_dir(t / "Steam/userdata/444/config/localconfig.vdf");
  write_file(t / "Steam/userdata/555/config/localconfig.vdf",
             "\"730\" { \"LaunchOptions\" \"\xFF\" }");
  // Both additions were made just now and so sort ahead of the 10-second-old file. The folder has
  // a write time too, so it becomes a candidate and fails only when it is read.
  EXPECT_EQ(steam_launch_options(reg), "-newer");
}

TEST(EnvReport, WholeLine) {
  testing::FakeHome home;
  TempDir t;
  LaunchArgs a;
  a.hlae_path = (t / "hlae/HLAE.exe").string();
  a.cs2_exe = (t / "cs2/game/bin/win64/cs2.exe").string();
  // None of the named files exist yet, so this shows every placeholder at once.
  EXPECT_EQ(env_report(a, {}, OneSteamPath(std::nullopt)),
            "env hlae=? cs2=? launchOptions=\"?\" injectors=none proxyDlls=none extraHookDlls=none "
            "cs2AlreadyRunning=no");
  write_file(t / "hlae/changelog.xml", "<version>2.190.1</version>");
  // steam.inf belongs in game/csgo, which is reached by going three parents up from cs2.exe.
  write_file(t / "cs2/game/csgo/steam.inf", "PatchVersion=1.41.0.3\n");
  write_file(t / "cs2/game/bin/win64/d3d11.dll", "");
  // Here the brace follows the key on a new line, so the blanks skipped between them must include
  // line breaks.
  write_file(t / "Steam/userdata/9/config/localconfig.vdf",
             "\"730\"\n{\n\"LaunchOptions\" \"-novid\"\n}");
  a.extra_hook_dlls = {(t / "plovik.dll").string()};
  EXPECT_EQ(
      env_report(a, {{9, "Discord.exe"}, {4242, "cs2.exe"}}, OneSteamPath((t / "Steam").string())),
      "env hlae=2.190.1 cs2=1.41.0.3 launchOptions=\"-novid\" injectors=Discord.exe "
      "proxyDlls=d3d11.dll extraHookDlls=plovik.dll cs2AlreadyRunning=yes(pid {4242})");
}

}  // namespace
}  // namespace mokrel
