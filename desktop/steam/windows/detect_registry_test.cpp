// Detection on Windows: Steam's rows written into the registry itself, the folders they name
// built in a temporary folder.
#include <gtest/gtest.h>

#include "platform/path_utf8.hpp"
#include "platform/win32/registry.hpp"
#include "steam/detect.hpp"
#include "steam/steam_registry.hpp"
#include "test_support.hpp"

namespace mokrel {
namespace {

using platform::RegistryRoot;
using platform::win32::RegistryBits;
using testing::make_dir;
using testing::TempDir;
using testing::write_file;

constexpr const char* kHkcu = "Software\\Valve\\Steam";
constexpr const char* kHklm = "SOFTWARE\\Valve\\Steam";

// The test writes Steam's own keys, so it runs only where Steam has none (a test prefix),
// and removes them again.
class SteamKeys {
 public:
  SteamKeys() {
    const auto& reg = system_registry();
    taken_ = reg.read_string(RegistryRoot::CurrentUser, kHkcu, "SteamPath") ||
             reg.read_string(RegistryRoot::LocalMachine, kHklm, "InstallPath");
  }
  ~SteamKeys() {
    if (taken_) return;
    (void)platform::win32::delete_registry_tree(RegistryRoot::CurrentUser, kHkcu);
    (void)platform::win32::delete_registry_tree(RegistryRoot::LocalMachine, kHklm,
                                                RegistryBits::View32);
  }
  bool taken() const { return taken_; }

 private:
  bool taken_ = false;
};

TEST(DetectFromRegistry, SteamLibrariesAndTheGameFromRealRows) {
  SteamKeys keys;
  if (keys.taken()) GTEST_SKIP() << "Steam's registry keys exist on this machine";
  TempDir t;
  // A non-ASCII folder name shows the text reaching the file system as UTF-8.
  std::string steam = t.str() + "\\Steam \xC3\xA9t\xC3\xA9";
  std::string lib2 = t.str() + "\\Lib2";
  make_dir(platform::path_from_utf8(steam + "\\steamapps"));
  std::string game = lib2 + "\\steamapps\\common\\Counter-Strike Global Offensive";
  make_dir(platform::path_from_utf8(game + "\\game\\csgo\\cfg"));
  write_file(platform::path_from_utf8(game + "\\game\\bin\\win64\\cs2.exe"), "MZ");
  std::string lib2_escaped;
  for (char c : lib2) lib2_escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
  write_file(
      platform::path_from_utf8(steam + "\\steamapps\\libraryfolders.vdf"),
      "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"" + lib2_escaped + "\"\n\t}\n}\n");

  const auto& reg = system_registry();
  EXPECT_FALSE(detect_steam(reg).installed);

  // Only the machine row, in the 32-bit view where Steam's installer writes it.
  ASSERT_TRUE(platform::win32::write_registry_string(RegistryRoot::LocalMachine, kHklm,
                                                     "InstallPath", steam, RegistryBits::View32));
  SteamInfo s = detect_steam(reg);
  EXPECT_TRUE(s.installed);
  EXPECT_EQ(s.path, steam);

  // The user's row wins, written by Steam with forward slashes and read as a Windows path.
  std::string user_steam = t.str() + "\\UserSteam";
  make_dir(platform::path_from_utf8(user_steam));
  std::string forward = user_steam;
  for (char& c : forward)
    if (c == '\\') c = '/';
  ASSERT_TRUE(platform::win32::write_registry_string(RegistryRoot::CurrentUser, kHkcu, "SteamPath",
                                                     forward));
  EXPECT_EQ(detect_steam(reg).path, user_steam);
  EXPECT_FALSE(detect_cs2(std::nullopt, reg).installed);  // that folder has no game

  // With the user's row pointing at the folder with the libraries, the game is found.
  ASSERT_TRUE(
      platform::win32::write_registry_string(RegistryRoot::CurrentUser, kHkcu, "SteamPath", steam));
  s = detect_steam(reg);
  std::vector<std::string> libs = {steam, lib2};
  EXPECT_EQ(s.libraries, libs);
  Cs2Info c = detect_cs2(std::nullopt, reg);
  EXPECT_TRUE(c.installed);
  EXPECT_EQ(c.install_dir, game);
  EXPECT_EQ(c.cfg_dir, game + "\\game\\csgo\\cfg");
  EXPECT_EQ(c.exe_path, game + "\\game\\bin\\win64\\cs2.exe");
}

TEST(DetectFromRegistry, HlaeFoldersAreTheKnownFolders) {
  HlaeFolders f = system_hlae_folders();
  std::vector<std::string> roots = {"C:\\", "D:\\", "E:\\"};
  EXPECT_EQ(f.drive_roots, roots);
  ASSERT_TRUE(f.local_app_data && f.roaming_app_data && f.profile);
  std::vector<std::string> c = hlae_candidates(f);
  ASSERT_FALSE(c.empty());
  EXPECT_EQ(c.front().rfind("C:\\", 0), 0u) << c.front();
  for (const auto& p : c) EXPECT_EQ(p.find('/'), std::string::npos) << p;
}

}  // namespace
}  // namespace mokrel
