/*
 * Checks the child windows' options as plain values, without starting an application.
 */
#include <gtest/gtest.h>

#include "app/modes.hpp"

using namespace mokrel;

TEST(ChildWindows, OverlayCoversThePrimaryMonitorAndIgnoresInput) {
  // An empty slug is not refused here: its place in the URL stays blank, which gives two slashes,
  // and the missing monitor gives the fallback size.
  auto o = overlay_window("", 9940, std::nullopt);
  EXPECT_EQ(o.label, "hud-");
  EXPECT_EQ(o.url, "http://127.0.0.1:9940/hud//");
  EXPECT_EQ(o.title, "mokrel overlay \u00b7 ");
  EXPECT_EQ(o.size.width, 1920);
  EXPECT_EQ(o.size.height, 1080);

  // The 1.5 must not change the size: 2560 by 1440 comes out as given, because it is marked as
  // physical.
  auto big = overlay_window("main_hud", 8080, host::MonitorInfo{{2560, 1440}, 1.5});
  EXPECT_EQ(big.url, "http://127.0.0.1:8080/hud/main_hud/");
  EXPECT_EQ(big.size.width, 2560);
  EXPECT_EQ(big.size.height, 1440);
  EXPECT_TRUE(big.size_is_physical);
  EXPECT_EQ(big.position, std::make_pair(0, 0));
  EXPECT_TRUE(big.transparent && big.always_on_top && big.click_through && big.taskbar);
  EXPECT_FALSE(big.resizable || big.decorations || big.focus_on_show || big.shadow);
}

TEST(ChildWindows, Toolkit) {
  auto t = toolkit_window(9940);
  EXPECT_EQ(t.label, "hud-toolkit");
  EXPECT_EQ(t.url, "http://127.0.0.1:9940/hud/toolkit/");
  EXPECT_EQ(t.title, "mokrel \u2014 Observer Toolkit");
  EXPECT_EQ(t.size.width, 1280);
  EXPECT_EQ(t.min_size->width, 900);
  EXPECT_TRUE(t.resizable && t.decorations);
}
