/*
 * Checks asset lookup from request path to body and MIME type, with exact files, page routes that
 * get the index page and a missing file that gets nothing.
 */
#include <gtest/gtest.h>

#include "embedded_assets.hpp"

TEST(EmbeddedAssets, ServesFilesAndFallsBackToIndexForRoutes) {
  struct Case {
    const char* path;
    const char* body;  // nullptr: not found
    const char* mime;
  } cases[] = {
      {"/", "<p>x</p>", "text/html"},         {"/index.html", "<p>x</p>", "text/html"},
      {"/players", "<p>x</p>", "text/html"},  {"/hud-studio/edit?x=1", "<p>x</p>", "text/html"},
      {"/assets/app.css", "a{}", "text/css"}, {"/assets/missing.js", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto a = host::find_asset(c.path);
    if (c.body == nullptr) {
      EXPECT_FALSE(a.has_value()) << c.path;
      continue;
    }
    // Ends the test when empty, since the checks below dereference a.
    ASSERT_TRUE(a.has_value()) << c.path;
    EXPECT_EQ(a->body, c.body) << c.path;
    EXPECT_EQ(a->mime, c.mime) << c.path;
  }
}
