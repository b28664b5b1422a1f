/*
 * Exercises the x-ray command builder directly and the settings endpoints through Features::handle
 * with an empty GameView. The storage tests give each Features a temporary folder and call load()
 * before the first request, then look at both the replies and the files left on disk. Persistence
 * is checked by loading a second instance from the same folder, since the two share nothing but
 * settings.json.
 */
#include "features.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "tavrel_test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

TEST(XrayCommands, BuiltOnlyFromCheckedColours) {
  EXPECT_EQ(xray_commands(true, "#FF0080", "#00ff00", true),
            (std::vector<std::string>{"xray_enable 1", "xray_color_ct 255 0 128", "xray_color_t 0 255 0",
                                      "xray_smokes 1"}));
  // One bad colour must empty the whole list, although the other colour is valid. The last cases
  // guard the console: text after the sixth digit, such as a newline and "quit", must not get
  // through as a further command.
  for (const char* bad : {"#fff", "#ff00zz", "ff0000", "#ff0000;", "#ff0000 ", "#ff0000\nquit", ""})
    EXPECT_TRUE(xray_commands(true, bad, "#000000", false).empty()) << bad;
}

// Dereferences the optional that handle() returns, so pass only feature paths; a path that gives
// nullopt has to be tested on handle() itself.
FeatureReply call(Features& f, std::string_view method, std::string_view path, std::string_view body = "") {
  return *f.handle({method, path, "", body}, GameView{});
}

TEST(Features, ARefusedPutChangesNothing) {
  testing::TempDir tmp;
  Features f(tmp.path(), tmp.path() / "huds", tmp.path() / "libplovik.so");
  ASSERT_TRUE(f.load());
  // The first member is fine, the second is not: the record stays as it was.
  auto r = call(f, "PUT", "/ao2/settings", R"({"sightLock":false,"deathHold":"long"})");
  EXPECT_EQ(r.status, 400);
  EXPECT_EQ(call(f, "GET", "/ao2/settings").body["sightLock"], true);
  // A refused PUT must not write either: no settings file existed before, and none may appear.
  EXPECT_FALSE(fs::exists(tmp.path() / "settings.json"));
}

TEST(Features, StoredFileIsReadBackAndABrokenOneIsReported) {
  testing::TempDir tmp;
  {
    Features f(tmp.path(), {}, {});
    ASSERT_TRUE(f.load());
    ASSERT_EQ(call(f, "PUT", "/xray/settings", R"({"enabled":true,"tColor":"#123456"})").status, 200);
  }
  Features again(tmp.path(), {}, {});
  ASSERT_TRUE(again.load());
  EXPECT_EQ(call(again, "GET", "/xray/settings").body["tColor"], "#123456");

  // A member of the wrong kind in the file is dropped alone.
  std::ofstream(tmp.path() / "settings.json") << R"({"xray":{"enabled":"on","smokes":true}})";
  Features partly(tmp.path(), {}, {});
  ASSERT_TRUE(partly.load());
  EXPECT_EQ(call(partly, "GET", "/xray/settings").body["smokes"], false);

  // The temporary stream closes at the end of this statement, so the text is on disk before load()
  // reads it.
  std::ofstream(tmp.path() / "settings.json") << "{ broken";
  Features broken(tmp.path(), {}, {});
  EXPECT_FALSE(broken.load());
  // The broken file is kept aside, not overwritten by the next change.
  EXPECT_EQ(testing::read_bytes(tmp.path() / "settings.json.broken"), "{ broken");
  ASSERT_EQ(call(broken, "PUT", "/xray/settings", R"({"smokes":true})").status, 200);
  EXPECT_EQ(testing::read_bytes(tmp.path() / "settings.json.broken"), "{ broken");
}

TEST(Features, UnknownPathsAreNotOurs) {
  Features f({}, {}, {});
  EXPECT_FALSE(f.handle({"GET", "/stats/maps", "", ""}, GameView{}));
  // A known path with an unsupported method is still answered, with 405, rather than passed on as
  // nullopt.
  EXPECT_EQ(call(f, "DELETE", "/aware/settings").status, 405);
}

}  // namespace
}  // namespace tavrel
