/*
 * Lays out small HUD roots in temporary folders, runs the start-up clean-up over them and compares
 * the whole tree with the expected one. Trees are maps from relative path to text: write_files
 * turns one into files, and listing reads the result back into the same form, so a single
 * comparison shows a lost file, a changed text and a leftover alike.
 */
#include "huds/hud_staging.hpp"

#include <gtest/gtest.h>

#include <map>

#include "zip_test_util.hpp"
#include "test_support.hpp"

namespace mokrel {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;
using mokrel::testing::TempDir;

void write_files(const fs::path& root, const Files& files) {
  for (const auto& [name, content] : files)
    zip::testing::write_bytes(root / name, zip::testing::as_bytes(content));
}

// Every file below `root` with its text; folders that hold nothing show as "name/".
Files listing(const fs::path& root) {
  // Only empty folders get an entry of their own, as the others show in their files' paths. An
  // expected "_tmp/" thus means that the staging folder was emptied but itself kept.
  Files out;
  // The directory iterator would throw on a missing root, so that counts as an empty tree.
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    auto rel = fs::relative(e.path(), root).generic_string();
    if (e.is_regular_file()) {
      auto b = zip::testing::read_bytes(e.path());
      out[rel] = std::string(b.begin(), b.end());
    } else if (e.is_directory() && fs::is_empty(e.path())) {
      out[rel + "/"] = "";
    }
  }
  return out;
}

const std::string kId = "0190a8e4-7d2b-7c3e-9f00-1234567890ab";
// The slug here is what leads the old copy named only by its id back to `demo`; the same case
// without this file expects the copy to stay.
const std::string kManifest = R"({"name":"Demo","slug":"demo"})";

// What a crash can leave in the staging area, and what the start-up clean-up makes of it.
TEST(HudStaging, CleanUpPutsBackWhatACrashLeftAndDropsTheRest) {
  struct Case {
    const char* what;
    Files before;  // below the HUD root
    Files after;
  } cases[] = {
      {"an old copy whose HUD is missing goes back; the new copy goes",
       {{"_tmp/demo." + kId + ".old/index.html", "v1"},
        {"_tmp/demo." + kId + ".new/index.html", "v2"}},
       {{"demo/index.html", "v1"}, {"_tmp/", ""}}},
      {"an old copy beside its installed HUD goes",
       {{"demo/index.html", "v2"}, {"_tmp/demo." + kId + ".old/index.html", "v1"}},
       {{"demo/index.html", "v2"}, {"_tmp/", ""}}},
      {"an old copy named by an earlier version finds its slug in its manifest",
       {{"_tmp/" + kId + ".old/manifest.json", kManifest},
        {"_tmp/" + kId + ".old/index.html", "v1"}},
       {{"demo/manifest.json", kManifest}, {"demo/index.html", "v1"}, {"_tmp/", ""}}},
      {"an old copy of no known slug stays",
       {{"_tmp/" + kId + ".old/index.html", "v1"}},
       {{"_tmp/" + kId + ".old/index.html", "v1"}}},
      {"media on its way goes into its HUD",
       {{"demo/index.html", "v2"}, {"_tmp/demo." + kId + ".media/a.png", "A"}},
       {{"demo/index.html", "v2"}, {"demo/_media/a.png", "A"}, {"_tmp/", ""}}},
      {"media goes back into the old copy that comes back first",
       {{"_tmp/demo." + kId + ".old/index.html", "v1"}, {"_tmp/demo." + kId + ".media/a.png", "A"}},
       {{"demo/index.html", "v1"}, {"demo/_media/a.png", "A"}, {"_tmp/", ""}}},
      {"media whose HUD already has media stays",
       {{"demo/_media/b.png", "B"}, {"_tmp/demo." + kId + ".media/a.png", "A"}},
       {{"demo/_media/b.png", "B"}, {"_tmp/demo." + kId + ".media/a.png", "A"}}},
      {"media of a HUD that is gone stays",
       {{"_tmp/demo." + kId + ".media/a.png", "A"}},
       {{"_tmp/demo." + kId + ".media/a.png", "A"}}},
      {"staging copies and byte-import packages go",
       {{"demo/index.html", "v1"},
        {"_tmp/demo." + kId + ".new/index.html", "v2"},
        {"_tmp/" + kId + ".new/index.html", "v2"},
        {"_tmp/" + kId + ".zip", "PK"}},
       {{"demo/index.html", "v1"}, {"_tmp/", ""}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A new root for each case keeps one case's leftovers out of the next.
    TempDir t;
    write_files(t.path(), c.before);
    clean_hud_staging(t.path());
    EXPECT_EQ(listing(t.path()), c.after);
  }
  // Without a `_tmp` folder the clean-up must also not create one.
  TempDir empty;
  clean_hud_staging(empty.path());  // no staging area at all
  EXPECT_TRUE(fs::is_empty(empty.path()));
}

}  // namespace
}  // namespace mokrel
