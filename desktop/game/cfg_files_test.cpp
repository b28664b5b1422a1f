#include "game/cfg_files.hpp"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <set>

#include "game/mirv_script.hpp"
#include "platform/path_utf8.hpp"
#include "services/temp_home_test_util.hpp"
#include "test_support.hpp"
#include "text/text_file.hpp"
#include "steam/vdf.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;
using testing::make_dir;
using testing::read_file;
using testing::TempDir;
using testing::TempHome;
using testing::write_file;

// Compares with a file under desktop/game/testdata; MOKREL_WRITE_GOLDEN=1 rewrites it.
void expect_golden(const std::string& name, const std::string& actual) {
  fs::path p = testing::source_file("desktop/game/testdata/" + name);
  if (std::getenv("MOKREL_WRITE_GOLDEN") != nullptr) write_file(p, actual);
  ASSERT_TRUE(fs::exists(p)) << p;
  EXPECT_EQ(read_file(p), actual) << name;
}

// Where the mirv script goes in the temporary home's data folder.
std::string mirv_script_path(const TempHome& home) {
  return platform::path_to_utf8(home.data() / "mirv" / "mokrel-mirv.mjs");
}

void expect_plain_text(const std::string& bytes) {
  EXPECT_NE(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(bytes.find('\r'), std::string::npos);
  EXPECT_EQ(bytes.find('\t'), std::string::npos);
}

TEST(GsiCfg, GoldenFilesAtTwoPorts) {
  TempDir t;
  for (uint16_t port : {uint16_t{9940}, uint16_t{80}}) {
    auto path = install_gsi_cfg(t.str(), port);
    ASSERT_TRUE(path) << path.error();
    EXPECT_EQ(*path, (t / kGsiCfgName).string());
    std::string text = read_file(*path);
    expect_golden("gamestate_integration_mokrel." + std::to_string(port) + ".cfg", text);
    expect_plain_text(text);
    // Every value keeps its column whatever the port's width.
    auto lines = split_lines(text);
    ASSERT_EQ(lines.size(), 34u);
    for (size_t i = 2; i <= 6; ++i) EXPECT_EQ(lines[i][14], '"') << lines[i];
    for (size_t i = 13; i <= 31; ++i) EXPECT_EQ(lines[i][28], '"') << lines[i];
  }
  EXPECT_EQ(std::string(gsi_token()), "vintor");
}

std::set<std::string> keys_of(const vdf::Node* block) {
  std::set<std::string> out;
  for (const auto& c : block->children) out.insert(c.key);
  return out;
}

TEST(GsiCfg, SameShapeAsRealGameCfgs) {
  auto ours = vdf::parse(gsi_cfg_text(9940, "vintor"));
  ASSERT_TRUE(ours) << ours.error();
  ASSERT_EQ(ours->children.size(), 1u);
  const vdf::Node& mine = ours->children[0];
  EXPECT_EQ(mine.key, "mokrel GSI");
  for (const char* f : {"gsi/cfg/gamestate_integration_go-cs2-gsi-template.cfg",
                        "gsi/cfg/gamestate_integration_consolesample.valve-wiki.cfg"}) {
    auto text = read_utf8_file(testing::fixture(f));
    ASSERT_TRUE(text) << f;
    auto real = vdf::parse(*text);
    ASSERT_TRUE(real) << f << ": " << real.error();
    ASSERT_EQ(real->children.size(), 1u) << f;
    const vdf::Node& theirs = real->children[0];
    ASSERT_TRUE(theirs.is_block);
    for (const char* setting : {"uri", "timeout", "buffer", "throttle", "heartbeat"}) {
      ASSERT_NE(vdf::child(theirs, setting), nullptr) << f << " " << setting;
      const vdf::Node* m = vdf::child(mine, setting);
      ASSERT_NE(m, nullptr) << setting;
      EXPECT_FALSE(m->is_block);
    }
    EXPECT_EQ(keys_of(vdf::child(theirs, "auth")), keys_of(vdf::child(mine, "auth")));
    // The data block holds switches set to "1"; every one the real files use is ours too.
    std::set<std::string> our_data = keys_of(vdf::child(mine, "data"));
    for (const auto& c : vdf::child(theirs, "data")->children) {
      EXPECT_EQ(c.value, "1");
      EXPECT_TRUE(our_data.count(c.key)) << c.key;
    }
  }
  EXPECT_EQ(vdf::find(*ours, "mokrel GSI/uri")->value, "http://127.0.0.1:9940/gsi");
  EXPECT_EQ(vdf::find(*ours, "mokrel GSI/auth/token")->value, "vintor");
  EXPECT_EQ(vdf::child(mine, "data")->children.size(), 19u);
}

TEST(ScriptCfg, LoaderObserveAndUserFiles) {
  TempHome home;
  TempDir cfg;
  auto loader = install_script_cfg(cfg.str());
  ASSERT_TRUE(loader) << loader.error();
  EXPECT_EQ(*loader, (cfg / kLoaderCfgName).string());
  std::string script = mirv_script_path(home);
  EXPECT_TRUE(fs::is_directory(home.data() / "mirv"));
  EXPECT_FALSE(fs::exists(platform::path_from_utf8(script)));  // the script itself need not exist
  std::string slashed = script;  // the game is given forward slashes only
  std::replace(slashed.begin(), slashed.end(), '\\', '/');
  EXPECT_EQ(read_file(*loader), "mirv_script_load \"" + slashed + "\"\nexec mokrel_observe\n");
  std::string observe = read_file(cfg / kObserveCfgName);
  expect_golden("mokrel_observe.cfg", observe);
  expect_plain_text(observe);
  EXPECT_EQ(fs::file_size(cfg / kUserCfgName), 0u);

  // An operator's user cfg is never touched.
  write_file(cfg / kUserCfgName, "fps_max 0\r\n");
  ASSERT_TRUE(install_script_cfg(cfg.str()));
  EXPECT_EQ(read_file(cfg / kUserCfgName), "fps_max 0\r\n");
}

TEST(ScriptCfg, LoaderGoldenAndPathsThatCannotBeQuoted) {
  auto text = loader_cfg_text("C:\\Users\\op\\AppData\\Roaming\\mokrel\\mirv\\mokrel-mirv.mjs");
  ASSERT_TRUE(text);
  expect_golden("mokrel_mirv.cfg", *text);
  for (const char* bad : {"/home/a\"b/mokrel/mirv/mokrel-mirv.mjs", "/home/a\nquit/mokrel-mirv.mjs",
                          "/home/a\rb/mokrel-mirv.mjs"}) {
    auto r = loader_cfg_text(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_NE(r.error().find("cannot be quoted in a cfg"), std::string::npos);
  }
  // Through the command: refused before any file is written.
  TempHome home;
  home.set_roaming(home.root() / "x\"y");
  TempDir cfg;
  EXPECT_FALSE(install_script_cfg(cfg.str()));
  EXPECT_TRUE(fs::is_empty(cfg.path()));
}

TEST(CfgWriters, MissingCfgFolderIsNeverCreated) {
  TempHome home;
  TempDir t;
  std::string missing = (t / "game/csgo/cfg").string();
  auto a = install_gsi_cfg(missing, 9940);
  auto b = install_script_cfg(missing);
  auto c = write_user_cfg(missing, "x");
  for (const std::string* e : {&a.error(), &b.error(), &c.error()})
    EXPECT_EQ(*e, "cfg dir does not exist: " + missing);
  EXPECT_FALSE(fs::exists(t / "game"));
  EXPECT_FALSE(fs::exists(home.data()));  // not even the mirv folder
}

TEST(UserCfg, WriteNormalizesLineEndsAtomically) {
  TempDir cfg;
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\r\nb", "a\nb\n"}, {"", ""}, {"a\n", "a\n"}, {"a\rb", "a\rb\n"}, {"x\r\n\r\n", "x\n\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(write_user_cfg(cfg.str(), c.in));
    EXPECT_EQ(read_file(cfg / kUserCfgName), c.out) << c.in;
  }
  ASSERT_TRUE(write_user_cfg(cfg.str(), "// my binds\r\nbind F1 \"spec_player 1\"\r\nvolume 0.3"));
  std::string written = read_file(cfg / kUserCfgName);
  expect_golden("mokrel_user.cfg", written);
  expect_plain_text(written);
  // Nothing but the file itself is left in the folder (no temporary files).
  size_t entries = 0;
  for (auto& e : fs::directory_iterator(cfg.path()))
    entries += e.path().filename() == kUserCfgName ? 1 : 100;
  EXPECT_EQ(entries, 1u);
  // A failed write leaves the old content whole (a folder without write access; Windows has
  // no such mode bits).
#ifndef _WIN32
  if (::geteuid() != 0) {
    ::chmod(cfg.path().c_str(), 0500);
    auto r = write_user_cfg(cfg.str(), "new");
    ::chmod(cfg.path().c_str(), 0700);
    EXPECT_FALSE(r);
    EXPECT_EQ(read_file(cfg / kUserCfgName), written);
  }
#endif
}

TEST(UserCfg, ReadDropsOnlyTheLeadingHeaderBlock) {
  TempDir cfg;
  EXPECT_EQ(*read_user_cfg((cfg / "nope").string()), "");  // no folder: empty, no error
  EXPECT_EQ(*read_user_cfg(cfg.str()), "");
  struct Case {
    std::string stored, reply;
  } cases[] = {
      {"// mokrel_user.cfg\n// two\n  // three\n\nfps_max 0\nvolume 0.3",
       "fps_max 0\nvolume 0.3\n"},
      {"// mokrel_user.cfg\r\n", ""},
      {"// mokrel_user.cfg\nfps_max 0\n// keep\n\nvolume 1\n", "fps_max 0\n// keep\n\nvolume 1\n"},
      {"// other\r\nfps_max 0\r\n", "// other\r\nfps_max 0\r\n"},
      {" // mokrel_user.cfg\nx\n", " // mokrel_user.cfg\nx\n"},
  };
  for (const auto& c : cases) {
    write_file(cfg / kUserCfgName, c.stored);
    auto r = read_user_cfg(cfg.str());
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, c.reply) << c.stored;
  }
  write_file(cfg / kUserCfgName, "bad \xFF byte");
  EXPECT_FALSE(read_user_cfg(cfg.str()));
}

// An empty folder text would make the file names relative, so they would be looked up in the
// working folder: the status and the user cfg reader refuse it, even with files there.
TEST(InstallationStatus, EmptyCfgFolderIsRefused) {
  TempHome home;
  TempDir cwd;
  write_file(cwd / kGsiCfgName, "x");
  write_file(cwd / kUserCfgName, "fps_max 0\n");
  auto old = std::filesystem::current_path();
  std::filesystem::current_path(cwd.path());
  auto st = installation_status(std::string());
  auto user = read_user_cfg("");
  std::filesystem::current_path(old);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error(), kEmptyCfgDir);
  ASSERT_FALSE(user.ok());
  EXPECT_EQ(user.error(), kEmptyCfgDir);
}

TEST(InstallationStatus, ReportsPathsEvenWhenMissing) {
  TempHome home;
  TempDir cfg;
  std::string mjs = mirv_script_path(home);
  EXPECT_EQ(host::Json(*installation_status(std::nullopt)).dump(),
            host::Json({{"gsi_cfg_installed", false},
                        {"gsi_cfg_path", nullptr},
                        {"gsi_cfg_port", nullptr},
                        {"gsi_cfg_current", false},
                        {"mjs_installed", false},
                        {"mjs_path", mjs},
                        {"mjs_port", nullptr},
                        {"mjs_current", false},
                        {"script_cfg_installed", false},
                        {"script_cfg_path", nullptr}})
                .dump());
  InstallationStatus empty = *installation_status(cfg.str());
  EXPECT_FALSE(empty.gsi_cfg_installed);
  EXPECT_EQ(empty.gsi_cfg_path, (cfg / kGsiCfgName).string());
  EXPECT_EQ(empty.script_cfg_path, (cfg / kLoaderCfgName).string());
  ASSERT_TRUE(install_gsi_cfg(cfg.str(), 9940));
  ASSERT_TRUE(install_script_cfg(cfg.str()));
  ASSERT_TRUE(install_mirv_mjs(9940));
  InstallationStatus all = *installation_status(cfg.str() + "/");
  EXPECT_TRUE(all.gsi_cfg_installed && all.script_cfg_installed && all.mjs_installed);
  EXPECT_EQ(all.gsi_cfg_path, cfg.str() + "/" + kGsiCfgName);
  // Without any usable data folder the script is reported missing, nothing fails.
  home.clear_roaming();
  InstallationStatus none = *installation_status(std::nullopt);
  EXPECT_FALSE(none.mjs_installed);
  EXPECT_EQ(none.mjs_path, std::nullopt);
  EXPECT_EQ(install_mirv_mjs(9940).error(), "no app data dir");
}

// The operator moved the game-state port and left without reinstalling: the files are there,
// but they still send the game to the old port.
TEST(InstallationStatus, FilesOnAnotherPortAreNotCurrent) {
  TempHome home;
  TempDir cfg;
  ASSERT_TRUE(install_gsi_cfg(cfg.str(), 9940));
  ASSERT_TRUE(install_mirv_mjs(9940));
  struct Case {
    const char* what;
    std::optional<uint16_t> port;
    bool current;
  } cases[] = {
      {"the port they were written for", 9940, true},
      {"another port in the settings", 9960, false},
      {"no port to compare with", std::nullopt, true},
  };
  for (const auto& c : cases) {
    InstallationStatus st = *installation_status(cfg.str(), c.port);
    EXPECT_TRUE(st.gsi_cfg_installed && st.mjs_installed) << c.what;
    EXPECT_EQ(st.gsi_cfg_port, 9940) << c.what;
    EXPECT_EQ(st.mjs_port, 9940) << c.what;
    EXPECT_EQ(st.gsi_cfg_current, c.current) << c.what;
    EXPECT_EQ(st.mjs_current, c.current) << c.what;
  }
  // The right port with another token is out of date too; so is a file that names no port.
  write_file(cfg / kGsiCfgName, gsi_cfg_text(9960, "someone-else"));
  EXPECT_FALSE(installation_status(cfg.str(), 9960)->gsi_cfg_current);
  write_file(cfg / kGsiCfgName, "\"mokrel GSI\"\n{\n}\n");
  InstallationStatus bare = *installation_status(cfg.str(), 9960);
  EXPECT_FALSE(bare.gsi_cfg_current);
  EXPECT_EQ(bare.gsi_cfg_port, std::nullopt);
  // Written again for the new port: current.
  ASSERT_TRUE(install_gsi_cfg(cfg.str(), 9960));
  ASSERT_TRUE(install_mirv_mjs(9960));
  InstallationStatus again = *installation_status(cfg.str(), 9960);
  EXPECT_TRUE(again.gsi_cfg_current && again.mjs_current);
}

TEST(InstallationStatus, PortAndTokenReaders) {
  EXPECT_EQ(port_in("\"uri\" \"http://127.0.0.1:9940/gsi\"", "http://"), 9940);
  EXPECT_EQ(port_in("ws://127.0.0.1:65535\"", "ws://"), 65535);
  for (const char* bad : {"http://127.0.0.1:/gsi", "http://127.0.0.1:70000/", "http://127.0.0.1:0/",
                          "http://localhost:9940/", "ws://127.0.0.1:9940"})
    EXPECT_EQ(port_in(bad, "http://"), std::nullopt) << bad;
  EXPECT_EQ(gsi_cfg_token(gsi_cfg_text(9940, "vintor")), "vintor");
  EXPECT_EQ(gsi_cfg_token("\"token\" \"unterminated\n"), std::nullopt);
}

TEST(ObserveTemplate, RecordsAndSize) {
  EXPECT_EQ(std::string(kObserveCfgTemplate).size(), 687u);
  host::Json records = observe_cfg_items();
  expect_golden("observe_cfg_template.json", records.dump(2) + "\n");
  ASSERT_EQ(records.size(), 20u);
  EXPECT_EQ(records[1].dump(),
            R"({"group":"hud","cmd":"cl_drawhud_force_deathnotices","value":"-1"})");
  EXPECT_EQ(records[19].dump(), R"({"group":"render","cmd":"fps_max","value":"80"})");
  std::map<std::string, int> per_group;
  for (const auto& r : records) per_group[r["group"]]++;
  EXPECT_EQ(per_group, (std::map<std::string, int>{
                           {"hud", 2}, {"spectator", 7}, {"visual", 9}, {"render", 2}}));
}

TEST(MirvScript, WrittenWithThePortIntoTheDataFolder) {
  TempHome home;
  auto path = install_mirv_mjs(31337);
  ASSERT_TRUE(path) << path.error();
  EXPECT_EQ(*path, mirv_script_path(home));
  std::string text = read_file(platform::path_from_utf8(*path));
  EXPECT_EQ(text, mirv_script_text(31337));
  EXPECT_NE(text.find("const SERVER_URL = \"ws://127.0.0.1:31337\";"), std::string::npos);
  EXPECT_EQ(text.find("{{PORT}}"), std::string::npos);
  EXPECT_EQ(text.rfind("// mokrel-mirv.mjs — auto-generated by mokrel\n"
                       "// DO NOT EDIT manually. Regenerate from Settings → CS2 Integration.\n",
                       0),
            0u);
  expect_plain_text(text);
  EXPECT_TRUE(is_valid_utf8(text));
}

}  // namespace
}  // namespace mokrel
