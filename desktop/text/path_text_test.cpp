#include "text/path_text.hpp"

#include <gtest/gtest.h>

namespace mokrel::paths {
namespace {

constexpr auto W = Style::Windows;
constexpr auto P = Style::Posix;

TEST(PathText, JoinUsesTheStyleSeparatorAndNeverDoublesIt) {
  EXPECT_EQ(join("C:\\Steam", "steamapps", W), "C:\\Steam\\steamapps");
  EXPECT_EQ(join("C:\\Steam\\", "steamapps", W), "C:\\Steam\\steamapps");
  EXPECT_EQ(join("C:/Steam/", "steamapps", W), "C:/Steam/steamapps");
  EXPECT_EQ(join("D:", "HLAE", W), "D:\\HLAE");
  EXPECT_EQ(join("/home/op", "HLAE", P), "/home/op/HLAE");
  EXPECT_EQ(join("/", "HLAE", P), "/HLAE");
  EXPECT_EQ(join("a\\", "b", P), "a\\/b");
}

TEST(PathText, ParentAndFileName) {
  struct Case {
    const char* path;
    Style style;
    std::optional<std::string> parent;
    std::optional<std::string> name;
  } cases[] = {
      {"C:\\HLAE\\HLAE.exe", W, "C:\\HLAE", "HLAE.exe"},
      {"C:\\HLAE.exe", W, "C:\\", "HLAE.exe"},
      {"C:\\", W, std::nullopt, std::nullopt},
      {"D:", W, std::nullopt, std::nullopt},
      {"C:\\x\\reader.dll\\", W, "C:\\x", "reader.dll"},
      {"C:\\x\\..", W, "C:\\x", std::nullopt},
      {"C:/games/cs2/", W, "C:/games", "cs2"},
      {"HLAE.exe", W, "", "HLAE.exe"},
      {"", W, std::nullopt, std::nullopt},
      {"/opt/hlae/HLAE.exe", P, "/opt/hlae", "HLAE.exe"},
      {"/", P, std::nullopt, std::nullopt},
      {"/cs2.exe", P, "/", "cs2.exe"},
      {"a\\b", P, "", "a\\b"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parent(c.path, c.style), c.parent) << c.path;
    EXPECT_EQ(file_name(c.path, c.style), c.name) << c.path;
  }
}

TEST(PathText, SamePathComparesComponents) {
  struct Case {
    const char* a;
    const char* b;
    Style style;
    bool same;
  } cases[] = {
      {"c:\\Steam", "C:\\Steam", W, true},   // drive letter in either case
      {"C:\\steam", "C:\\Steam", W, false},  // other components exactly
      {"C:/Steam//lib/", "C:\\Steam\\.\\lib", W, true},
      {"C:\\Steam", "C:Steam", W, false},  // rooted vs drive-relative
      {"D:\\SteamLibrary", "E:\\SteamLibrary", W, false},
      {"/home/op//Steam/", "/home/op/./Steam", P, true},
      {"/home/op/steam", "/home/op/Steam", P, false},
      {"a\\b", "a/b", P, false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b, c.style), c.same) << c.a << " " << c.b;
}

}  // namespace
}  // namespace mokrel::paths
