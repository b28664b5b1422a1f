/*
 * Checks the slug rules, the manifest and keybind parsers, the text helpers and the JSON form of
 * an installed HUD. The larger tests run tables of inputs in a loop and print the failing input,
 * so a new case usually needs just one more row. Everything works on strings in memory; no HUD
 * folder is touched.
 */
#include "huds/hud_manifest.hpp"

#include <gtest/gtest.h>

#include "huds/hud_paths.hpp"

namespace mokrel {
namespace {

std::string repeat(std::string_view s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The two-byte rows pin down that length is counted in bytes and tested first. 33 characters make
// 66 bytes and get the length error; 32 make exactly 64, pass the length test and fail on the
// characters.
TEST(Slug, Table) {
  const std::string len = "slug must be 1..64 chars";
  const std::string chars = "slug must match [a-z0-9_-]+";
  struct Case {
    std::string slug;
    std::string error;  // empty: valid
  } cases[] = {
      {"", len},
      {repeat("a", 64), ""},
      {repeat("a", 65), len},
      {"my-hud_2", ""},
      {"Abc", chars},
      {"a.b", chars},
      {"a b", chars},
      {"a/b", chars},
      {"a\\b", chars},
      {"..", chars},
      {repeat("\xC3\xA9", 33), len},    // 66 bytes, 33 characters
      {repeat("\xC3\xA9", 32), chars},  // 64 bytes
  };
  for (const auto& c : cases) {
    auto s = validate_slug(c.slug);
    if (c.error.empty()) {
      EXPECT_TRUE(s.ok()) << c.slug;
    } else {
      // ASSERT ends the whole test here, because reading an error from a successful result makes
      // no sense; later rows are then not run.
      ASSERT_FALSE(s.ok()) << c.slug;
      EXPECT_EQ(s.error(), c.error) << c.slug;
    }
  }
}

TEST(Manifest, DefaultsAndValuesAsWritten) {
  auto m = parse_manifest(R"({"name":" My HUD ","slug":"my-hud","other":{"x":null}})");
  ASSERT_TRUE(m.ok()) << m.error();
  // The spaces around the name survive: the parser stores text as written and leaves trimming to
  // its callers.
  EXPECT_EQ(m->name, " My HUD ");
  EXPECT_EQ(m->slug, "my-hud");
  EXPECT_EQ(m->version, "");
  EXPECT_EQ(m->author, "");
  EXPECT_EQ(m->description, "");
  EXPECT_EQ(m->primary_color, "#c026d3");
  EXPECT_EQ(m->entry, "index.html");
  EXPECT_TRUE(m->tags.empty());

  // White space around the root value is accepted, unlike the other trailing text refused in the
  // next test.
  auto full = parse_manifest(
      " \t\r\n{\"name\":\"N\",\"slug\":\"s\",\"version\":\"1.0\",\"author\":\"A\","
      "\"description\":\"D\",\"primaryColor\":\"red\",\"entry\":\"dist/index.html\","
      "\"tags\":[\"x\",\"y\"]}\r\n\t ");
  ASSERT_TRUE(full.ok()) << full.error();
  EXPECT_EQ(full->primary_color, "red");
  EXPECT_EQ(full->entry, "dist/index.html");
  EXPECT_EQ(full->tags, (std::vector<std::string>{"x", "y"}));
}

TEST(Manifest, RefusedDocuments) {
  struct Case {
    const char* what;
    std::string text;
    std::string mentions;
  } cases[] = {
      {"missing name", R"({"slug":"a"})", "name"},
      {"missing slug", R"({"name":"A"})", "slug"},
      {"byte-order mark", "\xEF\xBB\xBF{\"name\":\"A\",\"slug\":\"a\"}", "byte-order mark"},
      {"repeated key", R"({"name":"A","slug":"a","slug":"b"})", "slug"},
      {"repeated optional key", R"({"name":"A","slug":"a","tags":[],"tags":[]})", "tags"},
      {"null name", R"({"name":null,"slug":"a"})", "name"},
      {"tags null", R"({"name":"A","slug":"a","tags":null})", "tags"},
      {"tags a text", R"({"name":"A","slug":"a","tags":"x"})", "tags"},
      {"tag a number", R"({"name":"A","slug":"a","tags":[1]})", "tags"},
      {"entry a number", R"({"name":"A","slug":"a","entry":1})", "entry"},
      {"not an object", R"(["name","slug"])", "Manifest"},
      {"trailing text", R"({"name":"A","slug":"a"} x)", ""},
      {"trailing comma", R"({"name":"A","slug":"a",})", ""},
      {"invalid utf-8", "{\"name\":\"\xFF\",\"slug\":\"a\"}", ""},
  };
  for (const auto& c : cases) {
    auto m = parse_manifest(c.text);
    ASSERT_FALSE(m.ok()) << c.what;
    EXPECT_NE(m.error().find(c.mentions), std::string::npos) << c.what << ": " << m.error();
  }
}

// The members of `extra` sit at depth 2, while parse_manifest watches depth 1 only, so the second
// `k` goes unreported.
TEST(Manifest, RepeatedKeysInIgnoredValuesDoNotCount) {
  auto m = parse_manifest(R"({"name":"A","slug":"a","extra":{"k":1,"k":2}})");
  EXPECT_TRUE(m.ok()) << m.error();
}

TEST(KeybindEntries, AcceptedAndRefused) {
  // An unknown member such as `label` is ignored, and `bind` must be present but may be empty.
  auto ok = parse_keybind_entries(
      R"([{"action":"toggle","bind":"alt+1","label":"Toggle"},{"action":"b","bind":""}])");
  ASSERT_TRUE(ok.ok()) << ok.error();
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[0].action, "toggle");
  EXPECT_EQ((*ok)[0].bind, "alt+1");

  // The fourth input repeats a key in its second entry, which shows that the check goes on after
  // the first object. The last two have the wrong kind of root and of entry.
  for (const char* bad : {R"([{"action":"a"}])", R"([{"action":"a","bind":1}])",
                          R"([{"action":"a","bind":"x","bind":"y"}])",
                          R"([{"action":"a","bind":"x"},{"action":"b","action":"c","bind":"y"}])",
                          R"({"action":"a","bind":"x"})", R"([1])"}) {
    EXPECT_FALSE(parse_keybind_entries(bad).ok()) << bad;
  }
}

TEST(Text, TrimAndUtf8) {
  // The literal is split after \xA0 because a hex escape takes in every hex digit that follows,
  // and the `a` of the text is one. The input covers one-, two- and three-byte spaces, while the
  // inner space stays.
  EXPECT_EQ(trim_unicode_space(" \t\xC2\xA0"
                               "a b\xE3\x80\x80\n"),
            "a b");
  EXPECT_EQ(trim_unicode_space("\xE2\x80\x83"), "");
  EXPECT_TRUE(is_valid_utf8("h\xC3\xA9"));
  EXPECT_FALSE(is_valid_utf8("h\xC3"));
  EXPECT_FALSE(is_valid_utf8("\xED\xA0\x80"));  // a surrogate
}

TEST(InstalledHudRecord, KeysInOrder) {
  // The values are matched to the members of InstalledHud by position, so reordering that struct
  // changes what this line means.
  InstalledHud h{"s", "N", "1", "A", "D", "#c026d3", "index.html", {"t"}, 42, "/x/huds/s"};
  host::Json j = h;
  EXPECT_EQ(j.dump(), R"({"slug":"s","name":"N","version":"1","author":"A","description":"D",)"
                      R"("primary_color":"#c026d3","entry":"index.html","tags":["t"],"size":42,)"
                      R"("install_dir":"/x/huds/s"})");
}

}  // namespace
}  // namespace mokrel
