#include "steam/vdf.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "text/text_file.hpp"

namespace mokrel::vdf {
namespace {

TEST(Vdf, ReadsTheRealLinuxRegistryFile) {
  auto text = read_utf8_file(testing::fixture("steam/registry.linux.vdf"));
  ASSERT_TRUE(text);
  auto doc = parse(*text);
  ASSERT_TRUE(doc) << doc.error();
  const Node* steam = find(*doc, "Registry/HKCU/Software/Valve/Steam");
  ASSERT_NE(steam, nullptr);
  ASSERT_TRUE(steam->is_block);
  EXPECT_EQ(steam->children.size(), 5u);
  const Node* lang = child(*steam, "LANGUAGE");  // keys match in any letter case
  ASSERT_NE(lang, nullptr);
  EXPECT_EQ(lang->value, "german");
  EXPECT_EQ(child(*steam, "SourceModInstallPath")->value,
            "/home/djcj/.local/share/Steam/steamapps/sourcemods");
  EXPECT_EQ(child(*steam, "SteamPath"), nullptr);
}

TEST(Vdf, ReadsEveryRealSteamFile) {
  for (const char* f :
       {"steam/libraryfolders.new.730-in-second-library.vdf",
        "steam/libraryfolders.capitalised-root.path-only.proton-prefix.vdf",
        "steam/libraryfolders.new.no-libraries.contentstatsid-only.vdf",
        "steam/libraryfolders.old.steamcmd-stats-only.vdf",
        "steam/localconfig.2021.Apps-capitalised.730-with-LaunchOptions.fragment.vdf"}) {
    auto text = read_utf8_file(testing::fixture(f));
    ASSERT_TRUE(text) << f;
    EXPECT_TRUE(parse(*text)) << f;
  }
  auto doc = parse(
      *read_utf8_file(testing::fixture("steam/libraryfolders.new.730-in-second-library.vdf")));
  EXPECT_EQ(find(*doc, "libraryfolders/1/path")->value, "E:\\Games\\SteamNVME");
  EXPECT_EQ(find(*doc, "libraryfolders/1/apps/730")->value, "36114814224");
  auto lc = parse(*read_utf8_file(testing::fixture(
      "steam/localconfig.2021.Apps-capitalised.730-with-LaunchOptions.fragment.vdf")));
  EXPECT_EQ(
      find(*lc, "UserLocalConfigStore/Software/Valve/Steam/apps/730/launchoptions")->value,
      "-high -threads 4 -nod9d3ex1 -d3d9ex -novid -console -nojoy -freq 59 +exec autoexec.cfg");
}

TEST(Vdf, TokensEscapesCommentsAndConditionals) {
  auto doc = parse(
      "\xEF\xBB\xBF// leading comment\n"
      "root { bare value \"q\" \"a\\\"b\\\\c\\n\" k [$WIN32] \"v\" [$!X360]\n"
      "  \"dup\" \"1\" \"DUP\" \"2\" }\n");
  ASSERT_TRUE(doc) << doc.error();
  const Node* root = child(*doc, "root");
  ASSERT_NE(root, nullptr);
  ASSERT_EQ(root->children.size(), 5u);
  EXPECT_EQ(child(*root, "bare")->value, "value");
  EXPECT_EQ(child(*root, "q")->value, "a\"b\\c\n");
  EXPECT_EQ(child(*root, "k")->value, "v");
  EXPECT_EQ(child(*root, "dup")->value, "1");  // the first of duplicates
  EXPECT_EQ(root->children[4].value, "2");     // and both kept in order
}

TEST(Vdf, RefusesBrokenInput) {
  for (const char* bad :
       {"\"a\" {", "\"a\" \"b", "}", "{ \"a\" \"b\" }", "\"a\"", "\"a\" { \"b\" }"}) {
    auto doc = parse(bad);
    EXPECT_FALSE(doc) << bad;
  }
  std::string deep;
  for (int i = 0; i < 1000; ++i) deep += "a {";
  auto doc = parse(deep);
  ASSERT_FALSE(doc);
  EXPECT_NE(doc.error().find("nested too deeply"), std::string::npos);
}

}  // namespace
}  // namespace mokrel::vdf
