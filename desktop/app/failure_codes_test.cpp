// Each command family answers its refusals with the code (and values) the page says them by,
// and the reply carries the code beside the text.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "core/dispatcher.hpp"
#include "base/error_codes.hpp"
#include "zip_test_util.hpp"
#include "game/game_commands.hpp"
#include "game/game_test_util.hpp"
#include "host/reply.hpp"
#include "huds/hud_commands.hpp"
#include "huds/hud_paths.hpp"
#include "huds/huds_test_util.hpp"
#include "services/service_commands.hpp"
#include "services/temp_home_test_util.hpp"
#include "test_support.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;
namespace zt = zip::testing;

// One row of the table: the command to send, how to set up its refusal, and the answer expected.
// The name labels failures and, through the suite's naming function, becomes the test's name, so
// names must stay distinct.
struct Case {
  const char* name;
  const char* command;
  // Makes what the call needs under `dir` and gives its arguments.
  std::function<Json(const fs::path& dir)> args;
  const char* code;
  ErrorValues values;  // those that must be there, among others
};

// Returns the path so that a call can stand inside a row's arguments. The stream is a temporary
// that closes at the end of its statement, so the text is on disk before the path is handed back.
fs::path write_file(const fs::path& p, std::string_view text) {
  std::ofstream(p, std::ios::binary) << text;
  return p;
}

// A file of `size` bytes that takes no room (a hole).
fs::path sparse_file(const fs::path& p, uint64_t size) {
  // resize_file works only on a file that exists, so one byte is written first to create it.
  std::ofstream(p, std::ios::binary).put('\0');
  fs::resize_file(p, size);
  return p;
}

// Gives a real archive with the entries in the order listed. Unlike hud_zip it adds nothing, which
// suits the rows that need a package without a manifest or a backup without its data.
fs::path zip_of(const fs::path& p, const std::vector<std::pair<std::string, std::string>>& files) {
  std::vector<zt::RawEntry> entries;
  for (const auto& [name, text] : files)
    entries.push_back({name, 0, zt::as_bytes(text), zt::as_bytes(text)});
  zt::write_bytes(p, zt::assemble(entries));
  return p;
}

Json hud_zip(const fs::path& dir, const std::string& manifest,
             std::vector<std::pair<std::string, std::string>> more = {{"index.html", "<p>"}}) {
  // The manifest goes in ahead of the other files. A caller that passes its own `more` replaces
  // the default index.html and has to list it again if the package should have one.
  more.insert(more.begin(), {"manifest.json", manifest});
  return {{"zipPath", zip_of(dir / "pack.zip", more).string()}};
}

// A package whose two entries declare 1.5 GB each: over every cap on unpacked bytes.
Json huge_zip(const fs::path& p, const char* key, std::string first = "manifest.json") {
  // The entries carry no data, only declared sizes, so the file stays tiny. Two are needed because
  // one of 1.5 GB would pass the backup cap of 2048 MB; together they declare 3 GB, over that cap
  // and over the 1024 MB for HUD packages.
  std::vector<zt::RawEntry> entries;
  for (const auto& name : {first, std::string("b.bin")})
    entries.push_back({name, 0, {}, {}, 0, std::pair<uint64_t, uint32_t>{1500000000, 0}});
  zt::write_bytes(p, zt::assemble(entries));
  return {{key, p.string()}};
}

// The folder of an installed HUD `slug` with `files` in it; a name ending in "/" is a folder.
fs::path installed_hud(const std::string& slug,
                       const std::vector<std::pair<std::string, std::string>>& files = {}) {
  // The HUD folder is asked for at each call, so this must run while the test's TempHome exists;
  // that is why rows hold functions and not finished arguments.
  fs::path dir = *huds_dir() / slug;
  fs::create_directories(dir);
  for (const auto& [name, text] : files) {
    // "_config.json/" makes a folder of that name with a folder "x" inside. The command then finds
    // a non-empty folder where its file should go and cannot save.
    if (name.ends_with('/'))
      fs::create_directories(dir / name / "x");
    else
      write_file(dir / name, text);
  }
  return dir;
}

Json launch_args(const std::string& hlae, const std::string& cs2) {
  return {{"args", mokrel::testing::launch_args_record(hlae, cs2)}};
}

// Built on the first call and shared from then on. The suite's range, the test names and the test
// body all index this one vector, so a new row becomes a test without further registration.
const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      // ---- HUD packages
      {"missing package",
       "import_hud",
       [](const fs::path& d) {
         return Json{{"zipPath", (d / "none.zip").string()}};
       },
       codes::kHudNotAFile,
       {}},
      {"package over the cap",
       "import_hud",
       [](const fs::path& d) {
         // 100 * 1024 * 1024 is 104857600, so this file is one byte over the cap, which the answer
         // gives in megabytes as "100".
         return Json{{"zipPath", sparse_file(d / "big.zip", 104857601).string()}};
       },
       codes::kHudTooLarge,
       {{"max", "100"}}},
      {"not a zip",
       "import_hud",
       [](const fs::path& d) {
         // The name ends in .zip but the content does not, so the refusal has to come from what
         // the file holds.
         return Json{{"zipPath", write_file(d / "x.zip", "plain text").string()}};
       },
       codes::kHudInvalidZip,
       {}},
      {"no manifest",
       "import_hud",
       [](const fs::path& d) {
         // Built with zip_of because hud_zip would put a manifest in.
         return Json{{"zipPath", zip_of(d / "p.zip", {{"index.html", "<p>"}}).string()}};
       },
       codes::kHudNoManifest,
       {}},
      {"manifest not JSON",
       "import_hud",
       [](const fs::path& d) { return hud_zip(d, "{nope"); },
       codes::kJsonInvalid,
       {{"file", "manifest.json"}}},
      {"duplicate field",
       "import_hud",
       [](const fs::path& d) { return hud_zip(d, R"({"name":"A","slug":"a","slug":"b"})"); },
       codes::kJsonDuplicate,
       {{"file", "manifest.json"}, {"field", "slug"}}},
      {"missing field",
       "import_hud",
       [](const fs::path& d) { return hud_zip(d, R"({"slug":"a"})"); },
       codes::kJsonMissing,
       {{"field", "name"}}},
      {"wrong type",
       "import_hud",
       [](const fs::path& d) { return hud_zip(d, R"({"name":1,"slug":"a"})"); },
       codes::kJsonType,
       {{"field", "name"}}},
      {"bad slug",
       "import_hud",
       [](const fs::path& d) { return hud_zip(d, R"({"name":"A","slug":"Big HUD"})"); },
       codes::kHudSlugInvalid,
       {{"slug", "Big HUD"}}},
      {"reserved slug",
       "import_hud",
       [](const fs::path& d) { return hud_zip(d, R"({"name":"A","slug":"toolkit"})"); },
       codes::kHudSlugReserved,
       {{"slug", "toolkit"}}},
      {"blank name",
       "import_hud",
       [](const fs::path& d) { return hud_zip(d, R"({"name":" ","slug":"a"})"); },
       codes::kHudNameRequired,
       {}},
      {"entry missing",
       "import_hud",
       [](const fs::path& d) {
         // The default files hold index.html only, so the page named by the manifest is not in the
         // package.
         return hud_zip(d, R"({"name":"A","slug":"a","entry":"main.html"})");
       },
       codes::kHudEntryMissing,
       {{"entry", "main.html"}}},
      {"path traversal",
       "import_hud",
       [](const fs::path& d) {
         // The list replaces the default one, so index.html is repeated; "../x" is then the only
         // thing that sets this package apart from one with the default files.
         return hud_zip(d, R"({"name":"A","slug":"a"})", {{"index.html", "<p>"}, {"../x", "x"}});
       },
       codes::kHudPathTraversal,
       {}},
      {"package unpacking past the cap",
       "import_hud",
       [](const fs::path& d) { return huge_zip(d / "huge.zip", "zipPath"); },
       codes::kZipUnpacksTooLarge,
       {{"max", "1024"}}},
      // ---- An installed HUD's files
      {"config of a HUD not installed",
       "read_hud_config",
       [](const fs::path&) {
         return Json{{"slug", "gone"}};
       },
       codes::kHudNotInstalled,
       {{"slug", "gone"}}},
      {"config not JSON",
       "read_hud_config",
       [](const fs::path&) {
         // The same broken text as in the package's manifest row, but the "file" value must now
         // name the config.
         installed_hud("a", {{"_config.json", "{nope"}});
         return Json{{"slug", "a"}};
       },
       codes::kJsonInvalid,
       {{"file", "_config.json"}}},
      {"keybinds not JSON",
       "read_hud_keybinds",
       [](const fs::path&) {
         installed_hud("a", {{"keybinds.json", "[1,"}});
         return Json{{"slug", "a"}};
       },
       codes::kJsonInvalid,
       {{"file", "keybinds.json"}}},
      {"keybinds not a list",
       "read_hud_keybinds",
       [](const fs::path&) {
         // Well-formed JSON of the wrong shape, so it must get past parsing and fail on not being
         // a list. It also uses the other keybinds file name, and the answer must name the file
         // that was read.
         installed_hud("a", {{"mokrel-keybinds.json", R"({"not":"list"})"}});
         return Json{{"slug", "a"}};
       },
       codes::kJsonNotList,
       {{"file", "mokrel-keybinds.json"}}},
      {"config not saved",
       "write_hud_config",
       [](const fs::path&) {
         // The trailing slash makes a folder in the config's place, so the HUD counts as installed
         // and only the saving fails.
         installed_hud("a", {{"_config.json/", ""}});
         return Json{{"slug", "a"}, {"config", Json::object()}};
       },
       codes::kHudFileNotSaved,
       {{"file", "_config.json"}}},
      {"colours not saved",
       "write_hud_color_overrides",
       [](const fs::path&) {
         installed_hud("a", {{"_colors.json/", ""}});
         return Json{{"slug", "a"}, {"overrides", Json::object()}};
       },
       codes::kHudFileNotSaved,
       {{"file", "_colors.json"}}},
      {"media that is no image",
       "upload_hud_media",
       [](const fs::path&) {
         // Three bytes that are no PNG. The row below sends the same bytes as "svg" and expects a
         // different refusal, so the outcome here depends on the extension given.
         installed_hud("a");
         return Json{{"slug", "a"}, {"bytes", Json::array({1, 2, 3})}, {"ext", "png"}};
       },
       codes::kImageNotImage,
       {}},
      {"media folder not writable",
       "upload_hud_media",
       [](const fs::path&) {
         // A plain file holds the name _media, so no folder can be made there and the upload fails
         // at the saving step.
         installed_hud("a", {{"_media", "a file where the folder goes"}});
         return Json{{"slug", "a"}, {"bytes", Json::array({1, 2, 3})}, {"ext", "svg"}};
       },
       codes::kHudMediaNotSaved,
       {}},
      {"folder of a HUD not installed",
       "open_hud_folder",
       [](const fs::path&) {
         return Json{{"slug", "gone"}};
       },
       codes::kHudNotInstalled,
       {{"slug", "gone"}}},
      // ---- Images
      {"missing image",
       "save_avatar_from_path",
       [](const fs::path& d) {
         return Json{{"path", (d / "none.png").string()}};
       },
       codes::kImageNotAFile,
       {}},
      {"image over the cap",
       "save_logo_from_path",
       [](const fs::path& d) {
         // 10 * 1024 * 1024 + 1 is 10485761 bytes, one over the cap that the answer gives as "10".
         return Json{{"path", sparse_file(d / "big.png", 10 * 1024 * 1024 + 1).string()}};
       },
       codes::kImageTooLarge,
       {{"max", "10"}}},
      {"not an image",
       "save_avatar_from_path",
       [](const fs::path& d) {
         return Json{{"path", write_file(d / "notes.png", "just some words").string()}};
       },
       codes::kImageNotImage,
       {}},
      // ---- Backups
      {"missing backup",
       "import_bundle",
       [](const fs::path& d) {
         return Json{{"path", (d / "none.zip").string()}};
       },
       codes::kBackupNotAFile,
       {}},
      {"backup not a zip",
       "import_bundle",
       [](const fs::path& d) {
         return Json{{"path", write_file(d / "b.zip", "plain text").string()}};
       },
       codes::kBackupDamaged,
       {}},
      {"backup without data",
       "import_bundle",
       [](const fs::path& d) {
         // A sound archive without the backup's data, to tell this refusal from that of a damaged
         // file.
         return Json{{"path", zip_of(d / "b.zip", {{"readme.txt", "hi"}}).string()}};
       },
       codes::kBackupNoData,
       {}},
      {"backup unpacking past the cap",
       "import_bundle",
       [](const fs::path& d) { return huge_zip(d / "huge.zip", "path", "data.json"); },
       codes::kZipUnpacksTooLarge,
       {{"max", "2048"}}},
      {"backup into a missing folder",
       "export_bundle",
       [](const fs::path& d) {
         // None of the parent folders exist, and the command is expected to fail and not to create
         // them.
         return Json{{"path", (d / "no/such/dir/b.zip").string()},
                     {"json", "{}"},
                     {"media", Json::array()}};
       },
       codes::kBackupWriteFailed,
       {}},
      // ---- Game launch
      {"HLAE missing",
       "launch_hlae",
       [](const fs::path& d) { return launch_args((d / "HLAE.exe").string(), "c"); },
       codes::kLaunchHlaeMissing,
       {}},
      {"hook missing",
       "launch_hlae",
       [](const fs::path& d) { return launch_args(write_file(d / "HLAE.exe", "").string(), "c"); },
       codes::kLaunchHookMissing,
       {}},
  };
  return all;
}

// The parameter is an index into cases(), not the row itself.
class FailureCodes : public ::testing::TestWithParam<size_t> {};

// The home and the folder are made before the arguments, since making the arguments writes files
// into both. Each row gets fresh ones, so a HUD "a" installed for one row is not there for the
// next.
TEST_P(FailureCodes, CommandAnswersItsCode) {
  const Case& c = cases()[GetParam()];
  mokrel::testing::TempHome home;
  mokrel::testing::TempDir dir;
  Dispatcher d;
  add_service_commands(d);
  add_game_commands(d);
  add_hud_commands(d, mokrel::testing::installed_as_row());
  CommandContext ctx;
  auto r = d.dispatch({c.command, c.args(dir.path())}, ctx);
  // Stops here on success, because the lines below read the failure, which a successful result
  // does not have.
  ASSERT_FALSE(r.ok()) << c.name;
  EXPECT_EQ(r.failure().code, c.code) << c.name << ": " << r.error();
  // Each expected pair must appear somewhere among the values answered. Further values do not fail
  // the test, and a row with none listed checks the code alone.
  for (const auto& v : c.values) {
    bool found = false;
    for (const auto& have : r.failure().values) found = found || have == v;
    EXPECT_TRUE(found) << c.name << ": no value " << v.first << "=" << v.second;
  }
}

// The range leaves out its end, so the indexes run from 0 to size - 1.
INSTANTIATE_TEST_SUITE_P(Table, FailureCodes, ::testing::Range<size_t>(0, cases().size()),
                         [](const ::testing::TestParamInfo<size_t>& i) {
                           std::string n = cases()[i.param].name;
                           // GoogleTest takes only letters, digits and underscores in these names:
                           // "not a zip" becomes "not_a_zip". Two names that differ only in
                           // punctuation would collide.
                           for (char& ch : n)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST(FailureReply, CarriesTheCodeBesideTheText) {
  std::vector<std::string> sent;
  // Each call makes a new Reply, so every rejection has its own, and all of them append to `sent`
  // in order. The callback's bool is ignored.
  auto reply = [&] { return host::Reply([&](bool, std::string json) { sent.push_back(json); }); };
  reply().reject(err(codes::kReplayNoClip, "no clip is ready to play", {{"round", "3"}}));
  reply().reject(err("a text without a code"));
  reply().reject(std::string("a plain text"));
  ASSERT_EQ(sent.size(), 3u);
  // Compared as parsed JSON, so the order of the keys and the spacing do not matter.
  EXPECT_EQ(Json::parse(sent[0]),
            Json::parse(R"({"error":"no clip is ready to play","code":"replays.no_clip",
                            "values":{"round":"3"}})"));
  // Without a code the reply is the bare text as a JSON string, quotes included, and not an
  // object.
  EXPECT_EQ(sent[1], R"("a text without a code")");
  EXPECT_EQ(sent[2], R"("a plain text")");
}

}  // namespace
}  // namespace mokrel
