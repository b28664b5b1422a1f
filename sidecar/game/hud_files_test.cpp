/*
 * Exercises URL decoding, file resolution and the slug rule, with resolution run against a real
 * temporary folder tree that holds links. Expected paths go through fs::canonical because the
 * resolver returns canonical paths, which differ from the plain ones when the temporary folder
 * itself lies behind a link.
 */
#include "game/hud_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "broken_store_files.hpp"
#include "platform/stored_file.hpp"
#include "testing/tavrel_test_support.hpp"

namespace tavrel {
namespace {

namespace fs = std::filesystem;

// "%2e%2e" decodes without error: the decoder refuses encoded separators, while refusing ".." is
// left to resolve_hud_file.
TEST(DecodeUrlPath, RefusesEncodedSeparatorsNulAndBadEscapes) {
  struct Case {
    const char* raw;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"a/b.png", "a/b.png"}, {"%61%62", "ab"},   {"a%20b", "a b"},   {"%2e%2e", ".."},
      {"a%2fb", nullptr},     {"a%2Fb", nullptr}, {"a%5cb", nullptr}, {"a%00b", nullptr},
      {"%", nullptr},         {"%4", nullptr},    {"%zz", nullptr},   {"", ""},
  };
  for (auto& c : cases) {
    auto r = decode_url_path(c.raw);
    if (c.out) {
      ASSERT_TRUE(r) << c.raw;
      EXPECT_EQ(*r, c.out) << c.raw;
    } else {
      EXPECT_FALSE(r) << c.raw;
    }
  }
}

TEST(ResolveHudFile, StaysInsideTheHudFolder) {
  testing::TempDir tmp;
  auto root = tmp.path() / "huds";
  fs::create_directories(root / "a" / "sub");
  fs::create_directories(root / "b");
  std::ofstream(root / "a" / "index.html") << "a";
  std::ofstream(root / "a" / "sub" / "index.html") << "sub";
  std::ofstream(root / "b" / "x.js") << "b";
  std::ofstream(tmp.path() / "secret") << "s";
  fs::create_symlink(tmp.path() / "secret", root / "a" / "out");
  // This link stays under the root but leads into another HUD. It must still be refused, since the
  // boundary is the HUD's own folder and not the root.
  fs::create_symlink(root / "b" / "x.js", root / "a" / "sibling.js");

  EXPECT_EQ(resolve_hud_file(root, "a", "").value(), fs::canonical(root / "a" / "index.html"));
  EXPECT_EQ(resolve_hud_file(root, "a", "sub").value(),
            fs::canonical(root / "a" / "sub" / "index.html"));
  EXPECT_EQ(resolve_hud_file(root, "a", "./sub/").value(),
            fs::canonical(root / "a" / "sub" / "index.html"));
  const char* refused[] = {"../b/x.js",  "sub/../../b/x.js", "%2e%2e/b/x.js", "out",
                           "sibling.js", "..\\b\\x.js",      "missing.png"};
  for (auto* r : refused) EXPECT_FALSE(resolve_hud_file(root, "a", r)) << r;
  EXPECT_FALSE(resolve_hud_file(root, "..", "b/x.js"));
  EXPECT_FALSE(resolve_hud_file(root, "A", ""));
}

// The page a HUD opens on is its manifest's entry; a manifest that is no regular file (a FIFO
// would hold the sidecar's one thread), is over the cap or is not a JSON object names none.
TEST(ResolveHudFile, TheEntryComesOnlyFromAManifestThatIsAJsonFile) {
  testing::TempDir tmp;
  auto root = tmp.path() / "huds";
  fs::create_directories(root / "a");
  std::ofstream(root / "a" / "index.html") << "a";
  std::ofstream(root / "a" / "main.html") << "main";
  auto manifest = root / "a" / "manifest.json";
  std::ofstream(manifest) << R"({"slug":"a","entry":"main.html"})";
  // Shows first that a usable manifest is obeyed, so the fallbacks to index.html below come from
  // the manifest's state and not from the manifest being ignored.
  EXPECT_EQ(resolve_hud_file(root, "a", "").value(), fs::canonical(root / "a" / "main.html"));
  for (const auto& c : mokrel::testing::stored_cases()) {
    SCOPED_TRACE(c.name);
    // Clears the manifest and the ".target" path beside it, whatever the case before left there.
    // concat changes a path in place, hence the copy of `manifest`.
    fs::remove_all(manifest);
    fs::remove_all(fs::path(manifest).concat(".target"));
    mokrel::testing::make_stored(manifest, c.kind, mokrel::platform::kStoreFileCap);
    EXPECT_EQ(resolve_hud_file(root, "a", "").value(), fs::canonical(root / "a" / "index.html"));
  }
}

TEST(HudSlug, Rule) {
  EXPECT_TRUE(valid_slug("my-hud_2"));
  // The limit is inclusive: 64 characters pass and 65 do not.
  EXPECT_TRUE(valid_slug(std::string(64, 'a')));
  EXPECT_FALSE(valid_slug(std::string(65, 'a')));
  EXPECT_FALSE(valid_slug(""));
  EXPECT_FALSE(valid_slug("My"));
  EXPECT_FALSE(valid_slug("a.b"));
}

}  // namespace
}  // namespace tavrel
