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

// Rows of one path under different methods, and patterns of one segment: a method none of the
// path's rows takes finds the path's policy still, so the checks before routing judge it.
TEST(RouteTable, RowsOfOnePathAndPatterns) {
  RouteTable<std::string> table;
  RoutePolicy upload{.upload_limit = 10};
  table.add({"/load", false, "GET", "read", upload});
  table.add({"/load", false, "POST PUT", "write", upload});
  table.add({"/api/*/action", false, "POST", "action", {.writers = kAnyone}});
  table.add({"/api/", true, "GET", "api"});
  struct Case {
    const char* method;
    const char* path;
    const char* handler;  // "" when none
    bool known;
    std::size_t upload_limit;
  } cases[] = {
      {"GET", "/load", "read", true, 10},          {"PUT", "/load", "write", true, 10},
      {"DELETE", "/load", "", true, 10},           {"POST", "/api/x/action", "action", true, 0},
      {"POST", "/api//action", "action", true, 0},  // an empty segment is one too
      {"GET", "/api/x/action", "", true, 0},        // the pattern before the prefix
      {"POST", "/api/x/y/action", "", true, 0},     // ... which takes what it does not
      {"GET", "/api/x/action/y", "api", true, 0},  {"GET", "/apix/action", "", false, 0},
  };
  for (const auto& c : cases) {
    auto found = table.find(c.method, c.path);
    std::string what = std::string(c.method) + " " + c.path;
    EXPECT_EQ(found.handler ? *found.handler : std::string(), c.handler) << what;
    EXPECT_EQ(found.path_known, c.known) << what;
    ASSERT_EQ(found.route != nullptr, c.known) << what;
    if (found.route) EXPECT_EQ(found.route->policy.upload_limit, c.upload_limit) << what;
  }
  EXPECT_EQ(table.find("DELETE", "/api/x/action").route->policy.writers, kAnyone);
}

}  // namespace
}  // namespace serverkit
