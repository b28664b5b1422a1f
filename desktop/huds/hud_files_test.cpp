/*
 * Checks the reading, writing, upload, opening and deletion of a HUD folder's files against real
 * files on disk, first by direct calls and then through the command dispatcher. The fixture gives
 * each test a temporary home holding one empty HUD folder, demo, and the tests place files there,
 * call a function with the slug and look at both the answer and what is left on disk. Error texts
 * are compared word for word, or by their leading part where the rest comes from a parser or the
 * system. One test also replaces the process-wide PATH for a moment and has to put it back.
 */
#include "huds/hud_files.hpp"

#include "base/error_codes.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "huds/hud_commands.hpp"
#include "huds/huds_test_util.hpp"
#include "huds/hud_paths.hpp"
#include "core/dispatcher.hpp"
#include "services/temp_home_test_util.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;
using host::Json;

// Binary mode keeps every byte as stored, which the exact comparisons need. A file that cannot be
// opened reads as an empty string rather than failing here.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}
// Replaces any earlier content and creates the parent folders. The stream is a temporary, so it is
// closed, and its text flushed, before the next statement reads the file.
void spit(const fs::path& p, std::string_view s) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << s;
}
// A directory iterator has no promised order, so the names are sorted to be compared as a list.
// Subfolders are listed by name but not entered, and a stray temporary file would show up here.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// The order of the members matters: dir is built from home, so home must be declared first. The
// empty demo folder is all it takes for the slug to count as installed.
class HudFiles : public ::testing::Test {
 protected:
  testing::TempHome home;
  fs::path dir = home.data() / "huds" / "demo";
  void SetUp() override { fs::create_directories(dir); }
};

// Runs all six readers through the same three situations: a folder without the file, a slug
// without a folder, and a malformed slug. Colours are the odd one out, giving null where the
// others give an empty list or object.
TEST_F(HudFiles, MissingFilesGiveDefaults) {
  struct Case {
    const char* what;
    Result<Json> (*read)(std::string_view);
    Json expected;
  } cases[] = {
      {"panel", read_hud_panel, Json::array()},
      {"colors", read_hud_colors, Json(nullptr)},
      {"config", read_hud_config, Json::object()},
      {"keybinds", read_hud_keybinds, Json::array()},
      {"colour overrides", read_hud_color_overrides, Json::object()},
      {"keybind overrides", read_hud_keybind_overrides, Json::object()},
  };
  for (const auto& c : cases) {
    auto r = c.read("demo");
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    EXPECT_EQ(*r, c.expected) << c.what;
    auto missing = c.read("ghost");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "hud not installed") << c.what;
    // No folder named Bad exists either, so getting the slug's error shows that the slug is
    // checked before the folder is looked for.
    auto bad = c.read("Bad");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error(), "slug must match [a-z0-9_-]+") << c.what;
  }
}

TEST_F(HudFiles, NotInstalledStillCreatesTheRoot) {
  // Takes away the huds root that SetUp made, so the failing read below is what has to create it
  // again.
  fs::remove_all(home.data());
  auto r = read_hud_config("ghost");
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), "hud not installed");
  EXPECT_TRUE(fs::is_directory(home.data() / "huds"));
}

// The fallback name is written first and read alone, then the preferred name is added beside it.
// Both files exist at the second read, so the answer shows precedence and not mere presence.
TEST_F(HudFiles, FirstOfTwoNamesWins) {
  spit(dir / "panel.json", R"([{"from":"panel"}])");
  EXPECT_EQ(read_hud_panel("demo")->at(0)["from"], "panel");
  spit(dir / "mokrel-panel.json", R"([{"from":"mokrel"}])");
  EXPECT_EQ(read_hud_panel("demo")->at(0)["from"], "mokrel");

  spit(dir / "keybinds.json", R"([{"action":"k","bind":"a"}])");
  EXPECT_EQ(read_hud_keybinds("demo")->at(0)["action"], "k");
  spit(dir / "mokrel-keybinds.json", R"([{"action":"m","bind":"b"}])");
  EXPECT_EQ(read_hud_keybinds("demo")->at(0)["action"], "m");
}

TEST_F(HudFiles, ReadAndParseErrors) {
  struct Case {
    // The first three are valid UTF-8 and fail as JSON: a byte order mark, a trailing comma, and a
    // second value after the first. The byte FF can't occur in UTF-8, so the last one fails
    // earlier, while the file is read, and gets the other prefix.
    const char* content;
    const char* prefix;
  } cases[] = {
      {"\xEF\xBB\xBF[]", "parse panel: "},
      {"[1,2,]", "parse panel: "},
      {"[] []", "parse panel: "},
      {"[\"\xFF\"]", "read panel: "},
  };
  for (const auto& c : cases) {
    spit(dir / "panel.json", c.content);
    auto r = read_hud_panel("demo");
    ASSERT_FALSE(r.ok()) << c.content;
    // A search with rfind from position 0 can only match at the start, so this is a starts-with
    // test that leaves the parser's own wording open.
    EXPECT_EQ(r.error().rfind(c.prefix, 0), 0u) << r.error();
  }
  // A panel is a list of fields and a keybinds file a list of actions: an object, a text or a
  // number is neither, and is said so with the file, never read as a HUD without any.
  struct ListFile {
    const char* file;
    Result<Json> (*read)(std::string_view);
  } list_files[] = {
      {"panel.json", read_hud_panel},
      {"mokrel-panel.json", read_hud_panel},
      {"keybinds.json", read_hud_keybinds},
      {"mokrel-keybinds.json", read_hud_keybinds},
  };
  for (const auto& f : list_files) {
    // Each of these parses as JSON, null included, so the refusal is about the kind of value and
    // not the syntax.
    for (const char* content : {R"({"not":"list"})", R"("fields")", "3", "null"}) {
      spit(dir / f.file, content);
      auto r = f.read("demo");
      ASSERT_FALSE(r.ok()) << f.file << ": " << content;
      EXPECT_EQ(r.failure().code, codes::kJsonNotList) << f.file << ": " << content;
      EXPECT_EQ(r.failure().values, (ErrorValues{{"file", f.file}})) << f.file << ": " << content;
    }
    // Leaves no file of this case behind, so the name reported in the next one can only come from
    // the file just written.
    fs::remove(dir / f.file);
  }
  spit(dir / "colors.json", "{");
  EXPECT_EQ(read_hud_colors("demo").error().rfind("parse colors: ", 0), 0u);
  spit(dir / "_colors.json", "nope");
  EXPECT_EQ(read_hud_color_overrides("demo").error().rfind("parse colour overrides: ", 0), 0u);
  spit(dir / "_keybinds.json", "nope");
  EXPECT_EQ(read_hud_keybind_overrides("demo").error().rfind("parse overrides: ", 0), 0u);
}

// Byte order puts "B" (0x42) before "a" (0x61). Sorting reaches the object inside the array as
// well, while the array's elements keep their places, and the escaped é is written as its two
// UTF-8 bytes.
TEST_F(HudFiles, WrittenJsonIsSortedIndentedWithoutFinalNewline) {
  Json config = Json::parse(R"({"b":1,"a":{"d":[true,{"z":0,"y":"\u00e9"}],"c":null},"B":2.5})");
  ASSERT_TRUE(write_hud_config("demo", config).ok());
  EXPECT_EQ(slurp(dir / "_config.json"),
            "{\n  \"B\": 2.5,\n  \"a\": {\n    \"c\": null,\n    \"d\": [\n      true,\n"
            "      {\n        \"y\": \"\xC3\xA9\",\n        \"z\": 0\n      }\n    ]\n  },\n"
            "  \"b\": 1\n}");
  auto back = read_hud_config("demo");
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(back->begin().key(), "B");  // read back in file order

  // A list of texts is accepted although overrides are normally an object: the writer stores the
  // value without judging its shape.
  ASSERT_TRUE(write_hud_keybind_overrides("demo", Json::array({"any", "value"})).ok());
  EXPECT_EQ(slurp(dir / "_keybinds.json"), "[\n  \"any\",\n  \"value\"\n]");
  // The exact list also proves that the two writes left no temporary file in the folder.
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"_config.json", "_keybinds.json"}));
}

TEST_F(HudFiles, FailedWriteKeepsTheOldFile) {
  ASSERT_TRUE(write_hud_config("demo", Json{{"keep", true}}).ok());
  std::string before = slurp(dir / "_config.json");
  // A folder where the temporary file would go makes the write fail part-way.
  fs::remove(dir / "_config.json");
  // The folder takes the very name of the file to be written, and a file cannot replace a folder.
  // Its child x lets the check below see that the contents were left alone too.
  fs::create_directories(dir / "_config.json" / "x");
  auto w = write_hud_config("demo", Json{{"keep", false}});
  ASSERT_FALSE(w.ok());
  EXPECT_EQ(w.error().rfind("write config: ", 0), 0u) << w.error();
  EXPECT_TRUE(fs::is_directory(dir / "_config.json" / "x"));
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"_config.json"}));  // no temporary left

  // The target already has content, so this covers replacing a file and not only creating one.
  auto target = home.root() / "plain.json";
  spit(target, before);
  ASSERT_TRUE(write_file_atomic(target, "new").ok());
  EXPECT_EQ(slurp(target), "new");
}

TEST_F(HudFiles, ColourOverridesWriteOrRemove) {
  ASSERT_TRUE(write_hud_color_overrides("demo", Json{{"primary", "#fff"}}).ok());
  EXPECT_EQ(slurp(dir / "_colors.json"), "{\n  \"primary\": \"#fff\"\n}");
  // An empty object and every kind that is not an object mean "no overrides", so the file is
  // removed instead of being written.
  for (Json v : {Json::object(), Json(nullptr), Json::array({1}), Json("x"), Json(3)}) {
    // Puts the file back for each value; without it only the first round would have anything to
    // remove.
    ASSERT_TRUE(write_hud_color_overrides("demo", Json{{"primary", "#fff"}}).ok());
    ASSERT_TRUE(write_hud_color_overrides("demo", v).ok()) << v.dump();
    EXPECT_FALSE(fs::exists(dir / "_colors.json")) << v.dump();
  }
  EXPECT_TRUE(write_hud_color_overrides("demo", Json::object()).ok());  // nothing to remove
  EXPECT_EQ(*read_hud_color_overrides("demo"), Json::object());
}

TEST_F(HudFiles, MediaExtensions) {
  struct Case {
    const char* ext;
    const char* stored;
  } cases[] = {{".PNG", "png"},    {"..jpeg", "jpeg"}, {"WebM", "webm"}, {"svg", "svg"},
               {"avif", "avif"},   {"exe", "bin"},     {"", "bin"},      {".", "bin"},
               {"png.exe", "bin"}, {"p ng", "bin"}};
  // The whole text is compared after the dots are dropped and the case lowered: "..jpeg" becomes
  // "jpeg", but "png.exe" is not cut down to its last part and ends as "bin", as does ".", which
  // leaves nothing.
  for (const auto& c : cases) EXPECT_EQ(media_extension(c.ext), c.stored) << c.ext;
}

TEST_F(HudFiles, MediaUploadAndSizeRule) {
  // An image is named by its content whatever it was sent as; other media by their extension.
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 1};
  // Only the leading signature is real here; that is enough for the bytes to be taken as a JPEG.
  const std::vector<uint8_t> jpeg = {0xff, 0xd8, 0xff, 0xe0, 1};
  const std::vector<uint8_t> img = png;
  // Content wins over the given extension: a JPEG sent as "png", or with none, is stored as "jpg",
  // and a PNG sent as "mp4" as "png". The bytes 1, 2, 3 match no image kind, so "webm" stands.
  struct {
    std::vector<uint8_t> bytes;
    const char* ext;
    const char* stored;
  } const cases[] = {{png, ".PNG", "png"},
                     {jpeg, "png", "jpg"},
                     {jpeg, "", "jpg"},
                     {png, "mp4", "png"},
                     {{1, 2, 3}, "webm", "webm"}};
  for (const auto& c : cases) {
    auto url = upload_hud_media("demo", c.bytes, c.ext);
    ASSERT_TRUE(url.ok()) << url.error();
    std::smatch m;
    // The third group must start with 7, the version digit of a time-ordered UUID. The capture
    // takes the file name with its extension, used below to find the stored bytes.
    ASSERT_TRUE(std::regex_match(
        *url, m,
        std::regex(
            std::string("/hud/demo/_media/"
                        "([0-9a-f]{8}-[0-9a-f]{4}-7[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\\.") +
            c.stored + ")")))
        << c.ext << " " << *url;
    EXPECT_EQ(slurp(dir / "_media" / m[1].str()), std::string(c.bytes.begin(), c.bytes.end()));
  }
  for (const char* ext : {"png", ".JPG", "avif"})
    EXPECT_EQ(upload_hud_media("demo", {1, 2, 3}, ext).error(), "Not an image file") << ext;

  // The limit itself is allowed: 20971520 bytes pass, and one more, 20971521, is refused.
  std::vector<uint8_t> exact(kMaxMediaBytes, 7);
  EXPECT_TRUE(upload_hud_media("demo", exact, "mp4").ok());
  exact.push_back(7);
  // The missing and the malformed slug get the size error too, so size is checked before either.
  for (const char* slug : {"demo", "ghost", "Bad"}) {
    auto big = upload_hud_media(slug, exact, "mp4");
    ASSERT_FALSE(big.ok());
    EXPECT_EQ(big.error(), "file too large: 20971521 bytes (max 20971520)");
  }
  EXPECT_EQ(upload_hud_media("ghost", img, "png").error(), "hud not installed");
}

TEST_F(HudFiles, MediaDeleteStaysInsideMedia) {
  auto url = upload_hud_media("demo", {1}, "mp4");
  ASSERT_TRUE(url.ok());
  std::string file = url->substr(url->rfind('/') + 1);
  spit(dir / "keep.txt", "mine");
  spit(home.data() / "huds" / "outside.txt", "mine");

  // Each name points outside the media folder or at nothing. The call still answers with success,
  // so only the files checked after the loop, beside the media, one level higher and the upload
  // itself, show that nothing was removed.
  for (const char* name :
       {"../keep.txt", "..\\keep.txt", "_media\\..\\keep.txt", "..", ".", "C:keep.txt",
        "nothing-here.png", "../../outside.txt", "..\\..\\outside.txt"}) {
    EXPECT_TRUE(delete_hud_media("demo", name).ok()) << name;
  }
  EXPECT_TRUE(fs::exists(dir / "keep.txt"));
  EXPECT_TRUE(fs::exists(home.data() / "huds" / "outside.txt"));
  EXPECT_TRUE(fs::exists(dir / "_media" / file));

  // Nothing follows the last slash, so there is no name to delete, which is an error unlike a name
  // that is not found.
  EXPECT_EQ(delete_hud_media("demo", "/hud/demo/_media/").error(), "missing filename");
  // A full URL works like the bare path or, further down, the file name alone.
  ASSERT_TRUE(delete_hud_media("demo", "http://127.0.0.1:9940" + *url).ok());
  EXPECT_FALSE(fs::exists(dir / "_media" / file));

  auto second = upload_hud_media("demo", {2}, "mp4");
  std::string f2 = second->substr(second->rfind('/') + 1);
  ASSERT_TRUE(delete_hud_media("demo", f2).ok());
  EXPECT_FALSE(fs::exists(dir / "_media" / f2));
  EXPECT_EQ(delete_hud_media("ghost", f2).error(), "hud not installed");

  // Only files are media: a folder of the name, empty or not, stays.
  fs::create_directories(dir / "_media" / "empty");
  fs::create_directories(dir / "_media" / "full");
  spit(dir / "_media" / "full" / "x.png", "x");
  for (const char* name : {"empty", "full", "/hud/demo/_media/empty"})
    EXPECT_TRUE(delete_hud_media("demo", name).ok()) << name;
  EXPECT_TRUE(fs::is_directory(dir / "_media" / "empty"));
  EXPECT_TRUE(fs::exists(dir / "_media" / "full" / "x.png"));
}

TEST_F(HudFiles, DeleteAndOpenFolder) {
  // Deleting what is not installed counts as done, but the slug must still be well formed; opening
  // a missing folder is an error.
  EXPECT_TRUE(delete_hud_files("ghost").ok());
  EXPECT_EQ(delete_hud_files("Bad").error(), "slug must match [a-z0-9_-]+");
  EXPECT_EQ(open_hud_folder("ghost").error(), "not installed");

  // A stand-in file manager on PATH that records its arguments.
  auto bin = home.root() / "bin";
  auto record = home.root() / "opened.txt";
  // The script writes to a .part file and then renames it, so the record appears only when
  // complete; otherwise the wait below could find it still empty. It calls mv by its full path
  // because PATH will hold nothing but this folder.
  spit(bin / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" > " + record.string() +
                             ".part && /bin/mv " + record.string() + ".part " + record.string() +
                             "\n");
  fs::permissions(bin / "xdg-open", fs::perms::owner_all);
  // Copied into a string at once, since the pointer from getenv may no longer be valid after
  // setenv.
  std::string old_path = getenv("PATH");
  setenv("PATH", bin.c_str(), 1);
  auto opened = open_hud_folder("demo");
  setenv("PATH", "/nonexistent", 1);
  auto missing_tool = open_hud_folder("demo");
  // Restored before the first assertion: a failing ASSERT leaves the test at once, and later tests
  // in the process would inherit the broken PATH.
  setenv("PATH", old_path.c_str(), 1);
  ASSERT_TRUE(opened.ok()) << opened.error();
  ASSERT_FALSE(missing_tool.ok());
  EXPECT_EQ(missing_tool.error().rfind("spawn explorer: ", 0), 0u);
  // The stand-in runs detached; wait (bounded) for its record.
  for (int i = 0; i < 500 && !fs::exists(record); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // After 500 waits of 10 ms, about 5 seconds, a missing record reads as empty and fails here. The
  // script prints one line per argument, so the match also shows that the folder was the only one.
  EXPECT_EQ(slurp(record), dir.string() + "\n");

  spit(dir / "sub" / "f.txt", "x");
  ASSERT_TRUE(delete_hud_files("demo").ok());
  EXPECT_FALSE(fs::exists(dir));
}

// Goes through the dispatcher to pin the argument names each command expects, which the direct
// calls above cannot show.
TEST_F(HudFiles, CommandRowsUseTheirKeys) {
  Dispatcher d;
  add_hud_commands(d, testing::installed_as_row());
  CommandContext ctx;
  auto call = [&](const char* name, Json args) {
    return d.dispatch({.name = name, .args = args}, ctx);
  };

  ASSERT_TRUE(call("write_hud_config", {{"slug", "demo"}, {"config", {{"b", 1}, {"a", 2}}}}).ok());
  // The keys were sent as b, a and come back as a, b because the file in between was written
  // sorted.
  EXPECT_EQ(call("read_hud_config", {{"slug", "demo"}})->dump(), R"({"a":2,"b":1})");
  ASSERT_TRUE(
      call("write_hud_color_overrides", {{"slug", "demo"}, {"overrides", {{"c", "#111"}}}}).ok());
  EXPECT_EQ(call("read_hud_color_overrides", {{"slug", "demo"}})->dump(), R"({"c":"#111"})");
  ASSERT_TRUE(
      call("write_hud_keybind_overrides", {{"slug", "demo"}, {"overrides", {{"t", "alt+2"}}}})
          .ok());
  EXPECT_EQ(call("read_hud_keybind_overrides", {{"slug", "demo"}})->dump(), R"({"t":"alt+2"})");
  EXPECT_EQ(*call("read_hud_colors", {{"slug", "demo"}}), Json(nullptr));
  EXPECT_EQ(*call("read_hud_panel", {{"slug", "demo"}}), Json::array());
  EXPECT_EQ(*call("read_hud_keybinds", {{"slug", "demo"}}), Json::array());

  // The bytes travel as a JSON list of numbers. They are no image, so the extension is kept, in
  // lower case.
  auto url = call("upload_hud_media", {{"slug", "demo"}, {"bytes", {1, 2}}, {"ext", "WEBM"}});
  ASSERT_TRUE(url.ok()) << url.error();
  ASSERT_TRUE(url->is_string());
  std::string file = url->get<std::string>().substr(url->get<std::string>().rfind('/') + 1);
  EXPECT_TRUE(fs::exists(dir / "_media" / file));
  ASSERT_TRUE(call("delete_hud_media", {{"slug", "demo"}, {"urlOrFilename", *url}}).ok());
  EXPECT_FALSE(fs::exists(dir / "_media" / file));
  // This command takes the HUD under "id", not "slug", and answers null; the folder goes with it.
  EXPECT_EQ(call("delete_hud", {{"id", "demo"}})->dump(), "null");
  EXPECT_FALSE(fs::exists(dir));
  EXPECT_EQ(call("open_hud_folder", {{"slug", "demo"}}).error(), "not installed");
}

TEST_F(HudFiles, OneCallAnswersEveryCard) {
  Dispatcher d;
  add_hud_commands(d, testing::installed_as_row());
  CommandContext ctx;
  std::ofstream(dir / "colors.json")
      << R"({"version":2,"colors":[{"key":"ct","default":"#112233"}]})";
  fs::create_directories(home.data() / "huds" / "broken");
  std::ofstream(home.data() / "huds" / "broken" / "colors.json") << "{not json";
  fs::create_directories(home.data() / "huds" / "plain");
  // One HUD with colours, one whose file does not parse, one without the file, and one malformed
  // slug. The call succeeds as a whole and answers under each slug as sent, with null colours for
  // the last three, so one bad HUD does not cost the others their cards.
  Json args = {{"slugs", {"demo", "broken", "plain", "../etc"}}};
  auto r = d.dispatch({.name = "read_hud_cards", .args = args}, ctx);
  ASSERT_TRUE(r.ok()) << r.error();
  EXPECT_EQ(*r, Json::parse(R"({
    "demo": {"colors": {"version": 2, "colors": [{"key": "ct", "default": "#112233"}]}, "overlayOpen": false,
      "keybindFailures": []},
    "broken": {"colors": null, "overlayOpen": false,
      "keybindFailures": []},
    "plain": {"colors": null, "overlayOpen": false,
      "keybindFailures": []},
    "../etc": {"colors": null, "overlayOpen": false,
      "keybindFailures": []}})"));
}

}  // namespace
}  // namespace mokrel
