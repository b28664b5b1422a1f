#include "serverkit/route_table.hpp"

#include <gtest/gtest.h>

namespace serverkit {
namespace {

TEST(RouteTable, FindsTheClosestRouteAndTellsAWrongMethod) {
  RouteTable<std::string> table;
  table.add({"/hud", false, "GET", "hud"});
  table.add({"/hud/", true, "GET", "hud file"});
  table.add({"/a/", true, "", "a"});
  table.add({"/a/b/", true, "POST", "a/b"});
  table.add({"/a/b/c", false, "GET PUT", "a/b/c"});
  struct Case {
    const char* method;
    const char* path;
    const char* handler;  // "" when none
    bool known;
  } cases[] = {
      {"GET", "/hud", "hud", true},     {"GET", "/hud/x/index.html", "hud file", true},
      {"GET", "/hudx", "", false},  // a route's path is no prefix of its own accord
      {"POST", "/hud", "", true},       {"DELETE", "/a/z", "a", true},  // every method
      {"POST", "/a/b/z", "a/b", true},                                  // the longer prefix
      {"GET", "/a/b/z", "", true},       // ... even for a method it does not take
      {"PUT", "/a/b/c", "a/b/c", true},  // exact before any prefix
      {"POST", "/a/b/c", "", true},     {"GE", "/a/b/c", "", true},  // methods are whole words
      {"GET", "/a", "", false},         {"GET", "/", "", false},
  };
  for (const auto& c : cases) {
    auto found = table.find(c.method, c.path);
    EXPECT_EQ(found.handler ? *found.handler : std::string(), c.handler)
        << c.method << " " << c.path;
    EXPECT_EQ(found.path_known, c.known) << c.method << " " << c.path;
  }
}

}  // namespace
}  // namespace serverkit
