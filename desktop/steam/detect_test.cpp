#include "steam/detect.hpp"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "steam/steam_registry.hpp"
#include "test_support.hpp"
#include "text/text_file.hpp"

namespace mokrel {
namespace {

using platform::RegistryRoot;
using testing::make_dir;
using testing::TempDir;
using testing::write_file;

class FakeRegistry final : public platform::RegistryView {
 public:
  void set(RegistryRoot r, std::string key, std::string name, std::string v) {
    values_[{r, std::move(key), std::move(name)}] = std::move(v);
  }
  std::optional<std::string> read_string(RegistryRoot r, std::string_view key,
                                         std::string_view name) const override {
    auto it = values_.find({r, std::string(key), std::string(name)});
    if (it == values_.end()) return std::nullopt;
    return it->second;
  }

 private:
  std::map<std::tuple<RegistryRoot, std::string, std::string>, std::string> values_;
};

constexpr const char* kHkcu = "Software\\Valve\\Steam";
constexpr const char* kWow = "SOFTWARE\\WOW6432Node\\Valve\\Steam";
constexpr const char* kHklm = "SOFTWARE\\Valve\\Steam";

TEST(SteamRoot, RegistryRowsInOrderFirstExistingWins) {
  TempDir t;
  make_dir(t / "a");
  make_dir(t / "b");
  make_dir(t / "c");
  FakeRegistry reg;
  EXPECT_EQ(find_steam_root(reg), std::nullopt);
  reg.set(RegistryRoot::LocalMachine, kHklm, "InstallPath", (t / "c").string());
  EXPECT_EQ(find_steam_root(reg), (t / "c").string());
  reg.set(RegistryRoot::LocalMachine, kWow, "InstallPath", (t / "b").string());
  EXPECT_EQ(find_steam_root(reg), (t / "b").string());
  reg.set(RegistryRoot::CurrentUser, kHkcu, "SteamPath", (t / "a").string());
  EXPECT_EQ(find_steam_root(reg), (t / "a").string());
  // A row whose folder is gone is passed over.
  reg.set(RegistryRoot::CurrentUser, kHkcu, "SteamPath", (t / "gone").string());
  EXPECT_EQ(find_steam_root(reg), (t / "b").string());
  reg.set(RegistryRoot::LocalMachine, kWow, "InstallPath", (t / "gone").string());
  reg.set(RegistryRoot::LocalMachine, kHklm, "InstallPath", (t / "gone2").string());
  SteamInfo none = detect_steam(reg);
  EXPECT_EQ(host::Json(none).dump(), R"({"installed":false,"path":null,"libraries":[]})");
}

TEST(SteamRoot, SteamPathSlashesTurnIntoBackslashesOnlyForWindowsPaths) {
  EXPECT_EQ(steam_path_from_registry("c:/program files (x86)/steam", paths::Style::Windows),
            "c:\\program files (x86)\\steam");
  EXPECT_EQ(steam_path_from_registry("/home/op/.local/share/Steam", paths::Style::Posix),
            "/home/op/.local/share/Steam");
}

TEST(SteamRegistry, ReadsTheRealLinuxFileAndOurOwn) {
  SteamRegistryFile real(testing::fixture("steam/registry.linux.vdf"));
  EXPECT_EQ(real.read_string(RegistryRoot::CurrentUser, kHkcu, "language"), "german");
  EXPECT_EQ(real.read_string(RegistryRoot::CurrentUser, "software\\valve\\steam", "AutoLoginUser"),
            "djcj");
  // That recorded file has no SteamPath and no machine keys: no row gives a folder.
  EXPECT_EQ(real.read_string(RegistryRoot::CurrentUser, kHkcu, "SteamPath"), std::nullopt);
  EXPECT_EQ(real.read_string(RegistryRoot::LocalMachine, kHklm, "InstallPath"), std::nullopt);
  EXPECT_EQ(real.read_string(RegistryRoot::CurrentUser, "Software\\Valve", "Steam"), std::nullopt);
  EXPECT_EQ(find_steam_root(real), std::nullopt);

  // The live view reads ~/.steam/registry.vdf of the (temporary) home; a SteamPath there
  // wins over Steam's own roots.
  testing::FakeHome home;
  std::string steam = (home.dir() / "elsewhere/Steam").string();
  make_dir(steam);
  make_dir(home.dir() / ".local/share/Steam");
  EXPECT_EQ(detect_steam(system_registry()).path,
            std::filesystem::canonical(home.dir() / ".local/share/Steam").string());
  write_file(home.dir() / ".steam/registry.vdf",
             "\"Registry\"\n{\n\t\"HKCU\"\n\t{\n\t\t\"Software\"\n\t\t{\n\t\t\t\"Valve\"\n\t\t\t{\n"
             "\t\t\t\t\"Steam\"\n\t\t\t\t{\n\t\t\t\t\t\"SteamPath\"\t\t\"" +
                 steam + "\"\n\t\t\t\t}\n\t\t\t}\n\t\t}\n\t}\n}\n");
  SteamInfo info = detect_steam(system_registry());
  EXPECT_TRUE(info.installed);
  EXPECT_EQ(info.path, steam);
  EXPECT_EQ(info.libraries, std::vector<std::string>{steam});  // no libraryfolders.vdf
}

// Steam on Linux writes no SteamPath (the recorded file has none): its folder is found at
// ~/.steam/steam, normally a link to the real folder, then at ~/.local/share/Steam.
TEST(SteamRoot, LinuxSteamsOwnRootsWhenTheRegistryHasNoPath) {
  TempDir home;
  SteamRegistryFile real(testing::fixture("steam/registry.linux.vdf"), home.path());
  EXPECT_EQ(find_steam_root(real), std::nullopt) << "no Steam folder at all";

  make_dir(home / ".local/share/Steam");
  std::string share = std::filesystem::canonical(home / ".local/share/Steam").string();
  EXPECT_EQ(find_steam_root(real), share);

  // The usual layout: ~/.steam/steam links to the real folder, reported as that folder, so
  // it matches the library file's own entry for it.
  make_dir(home / "games/SteamReal");
  std::string real_folder = std::filesystem::canonical(home / "games/SteamReal").string();
  make_dir(home / ".steam");
  std::filesystem::create_directory_symlink(real_folder, home / ".steam/steam");
  write_file(
      real_folder + "/steamapps/libraryfolders.vdf",
      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + real_folder + "\"\n\t}\n}\n");
  SteamInfo info = detect_steam(real);
  EXPECT_TRUE(info.installed);
  EXPECT_EQ(info.path, real_folder);
  EXPECT_EQ(info.libraries, std::vector<std::string>{real_folder});

  // A link left behind by an uninstalled Steam leads nowhere: the next root is used.
  std::filesystem::remove_all(real_folder);
  EXPECT_EQ(find_steam_root(real), share);

  // The other values of the file are read as before.
  EXPECT_EQ(real.read_string(RegistryRoot::CurrentUser, kHkcu, "language"), "german");
  EXPECT_EQ(real.read_string(RegistryRoot::LocalMachine, kHklm, "InstallPath"), std::nullopt);
}

TEST(LibraryFolders, PathLinesOfTheRealFiles) {
  auto paths_of = [](const char* f) {
    return library_paths_in(*read_utf8_file(testing::fixture(std::string("steam/") + f)));
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(paths_of("libraryfolders.new.730-in-second-library.vdf"),
            (V{"C:\\Program Files (x86)\\Steam", "E:\\Games\\SteamNVME"}));
  EXPECT_EQ(paths_of("libraryfolders.capitalised-root.path-only.proton-prefix.vdf"),
            (V{"Z:\\home\\twig\\.steam\\steam"}));
  EXPECT_EQ(paths_of("libraryfolders.new.no-libraries.contentstatsid-only.vdf"), V{});
  EXPECT_EQ(paths_of("libraryfolders.old.steamcmd-stats-only.vdf"), V{});
}

TEST(LibraryFolders, LineRulesExistenceAndDuplicates) {
  TempDir t;
  std::string steam = (t / "Steam").string();
  make_dir(steam);
  EXPECT_EQ(read_library_folders(steam), std::vector<std::string>{steam});  // file missing
  make_dir(t / "Lib1");
  make_dir(t / "steam");  // differs from the Steam folder only in letter case
  std::string lib1 = (t / "Lib1").string();
  std::string esc;  // the file doubles every backslash; ours has none, so double nothing
  write_file(t / "Steam/steamapps/libraryfolders.vdf",
             "\"libraryfolders\"\r\n{\r\n"
             "\t\"0\"\r\n\t{\r\n\t\t\"path\"\t\t\"" +
                 steam +
                 "\"\r\n\t}\r\n"
                 "\t\t\"path\"\t\t\"" +
                 lib1 +
                 "\"\r\n"
                 "\t\t\"Path\"\t\t\"" +
                 (t / "steam").string() +
                 "\"\r\n"  // capital P: ignored
                 "\t\t\"path\"\t\t\"" +
                 (t / "steam").string() +
                 "\r\n"  // no second quote
                 "\t\t\"path\"\t\t\"" +
                 (t / "missing").string() +
                 "\"\r\n"  // does not exist
                 "\t\t\"path\"\t\t\"" +
                 t.str() +
                 "//Lib1/./\"\r\n"  // same as Lib1
                 "\t\t\"path\"\t\t\"" +
                 (t / "steam").string() +
                 "\"\r\n"  // another folder here
                 "}\r\n");
  EXPECT_EQ(read_library_folders(steam),
            (std::vector<std::string>{steam, lib1, (t / "steam").string()}));

  // Backslash pairs are unescaped before the path is used.
  EXPECT_EQ(library_paths_in("\"path\"\t\t\"D:\\\\SteamLibrary\""),
            std::vector<std::string>{"D:\\SteamLibrary"});
  // A Windows drive letter in another case is the same folder.
  EXPECT_TRUE(paths::same_path("c:\\Program Files (x86)\\Steam", "C:\\Program Files (x86)\\Steam",
                               paths::Style::Windows));
  EXPECT_FALSE(paths::same_path("c:\\program files (x86)\\steam", "C:\\Program Files (x86)\\Steam",
                                paths::Style::Windows));
}

struct Cs2Layout {
  TempDir t;
  FakeRegistry reg;
  std::string steam = (t / "Steam").string();
  std::string lib2 = (t / "Lib2").string();
  Cs2Layout() {
    make_dir(steam);
    make_dir(lib2);
    write_file(t / "Steam/steamapps/libraryfolders.vdf",
               "\"libraryfolders\"\n{\n\t\"1\"\n\t{\n\t\t\"path\"\t\t\"" + lib2 + "\"\n\t}\n}\n");
    reg.set(RegistryRoot::CurrentUser, kHkcu, "SteamPath", steam);
  }
  std::string game(const std::string& lib, const char* name, bool cfg, bool exe) {
    std::string dir = lib + "/steamapps/common/" + name;
    make_dir(dir);
    if (cfg) make_dir(dir + "/game/csgo/cfg");
    if (exe) write_file(dir + "/game/bin/win64/cs2.exe", "");
    return dir;
  }
};

TEST(DetectCs2, SearchOrderAcrossLibrariesAndFolderNames) {
  Cs2Layout l;
  EXPECT_EQ(host::Json(detect_cs2(std::nullopt, l.reg)).dump(),
            R"({"installed":false,"install_dir":null,"cfg_dir":null,"exe_path":null})");
  std::string later = l.game(l.lib2, "Counter-Strike Global Offensive", true, true);
  Cs2Info a = detect_cs2(std::nullopt, l.reg);
  EXPECT_EQ(a.install_dir, later);
  EXPECT_EQ(a.cfg_dir, later + "/game/csgo/cfg");
  EXPECT_EQ(a.exe_path, later + "/game/bin/win64/cs2.exe");
  EXPECT_TRUE(a.installed);
  // The Steam folder is listed first, so its game wins; within a library the old name first.
  std::string second_name = l.game(l.steam, "Counter-Strike 2", false, false);
  EXPECT_EQ(detect_cs2(std::nullopt, l.reg).install_dir, second_name);
  std::string first_name = l.game(l.steam, "Counter-Strike Global Offensive", true, false);
  Cs2Info b = detect_cs2(std::string(), l.reg);  // empty override: automatic search
  EXPECT_EQ(b.install_dir, first_name);
  EXPECT_TRUE(b.installed);
  EXPECT_EQ(b.exe_path, std::nullopt);
}

TEST(DetectCs2, OverrideFolder) {
  Cs2Layout l;
  l.game(l.steam, "Counter-Strike Global Offensive", true, true);
  // A folder that does not exist: nothing, even though Steam has the game.
  EXPECT_EQ(host::Json(detect_cs2((l.t / "nope").string(), l.reg)).dump(),
            R"({"installed":false,"install_dir":null,"cfg_dir":null,"exe_path":null})");
  std::string own = (l.t / "own").string();
  make_dir(own);
  Cs2Info c = detect_cs2(own, l.reg);
  EXPECT_FALSE(c.installed);
  EXPECT_EQ(c.install_dir, own);
  EXPECT_EQ(c.cfg_dir, std::nullopt);
  EXPECT_EQ(c.exe_path, std::nullopt);
  write_file(own + "/game/bin/win64/cs2.exe", "");
  EXPECT_EQ(detect_cs2(own, l.reg).exe_path, own + "/game/bin/win64/cs2.exe");
  // Used unchanged, trailing separator and all.
  EXPECT_EQ(detect_cs2(own + "/", l.reg).cfg_dir, std::nullopt);
  EXPECT_EQ(detect_cs2(own + "/", l.reg).install_dir, own + "/");
}

TEST(DetectHlae, CandidateOrderWithWindowsFolders) {
  HlaeFolders f{{"C:\\", "D:\\", "E:\\"},
                "C:\\Users\\op",
                "C:\\Users\\op\\AppData\\Local",
                "C:\\Users\\op\\AppData\\Roaming"};
  std::vector<std::string> want;
  for (const char* d :
       {"C:\\HLAE", "D:\\HLAE", "E:\\HLAE", "C:\\Program Files\\HLAE",
        "C:\\Program Files (x86)\\HLAE", "C:\\Tools\\HLAE", "C:\\Users\\op\\HLAE",
        "C:\\Users\\op\\Downloads\\HLAE", "C:\\Users\\op\\Desktop\\HLAE",
        "C:\\Users\\op\\AppData\\Local\\HLAE", "C:\\Users\\op\\AppData\\Roaming\\HLAE"}) {
    want.push_back(std::string(d) + "\\HLAE.exe");
    want.push_back(std::string(d) + "\\hlae\\HLAE.exe");
  }
  EXPECT_EQ(hlae_candidates(f, paths::Style::Windows), want);
  // A known folder that cannot be given is left out.
  f.local_app_data.reset();
  EXPECT_EQ(hlae_candidates(f, paths::Style::Windows).size(), 20u);
}

TEST(DetectHlae, SearchOrderOverridesAndFolderNamedLikeTheExe) {
  TempDir t;
  HlaeFolders f{
      {(t / "C").string(), (t / "D").string()}, (t / "home").string(), std::nullopt, std::nullopt};
  EXPECT_EQ(host::Json(detect_hlae(std::nullopt, f)).dump(),
            R"({"installed":false,"exe_path":null})");
  make_dir(t / "C/HLAE/HLAE.exe");  // a folder of that name is not accepted
  EXPECT_FALSE(detect_hlae(std::nullopt, f).installed);
  write_file(t / "home/Desktop/HLAE/HLAE.exe", "x");
  EXPECT_EQ(detect_hlae(std::nullopt, f).exe_path, (t / "home/Desktop/HLAE/HLAE.exe").string());
  write_file(t / "D/HLAE/HLAE.exe", "x");
  EXPECT_EQ(detect_hlae(std::nullopt, f).exe_path, (t / "D/HLAE/HLAE.exe").string());
  write_file(t / "C/HLAE/hlae/HLAE.exe", "x");  // folder order first, then the two paths
  EXPECT_EQ(detect_hlae(std::nullopt, f).exe_path, (t / "C/HLAE/hlae/HLAE.exe").string());

  std::string own = (t / "Tools/hlae.EXE").string();
  write_file(own, "x");
  EXPECT_EQ(detect_hlae(own, f).exe_path, own);
  write_file(t / "Tools/HLAE-old.exe", "x");
  for (std::string ignored : {(t / "Tools").string(), (t / "Tools/HLAE-old.exe").string(),
                              (t / "Tools/missing/HLAE.exe").string(), std::string()})
    EXPECT_EQ(detect_hlae(ignored, f).exe_path, (t / "C/HLAE/hlae/HLAE.exe").string()) << ignored;
}

}  // namespace
}  // namespace mokrel
