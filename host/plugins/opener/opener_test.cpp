/*
 * Tests check_url with a table of accepted and refused addresses, and open_url with a small shell
 * script as the launcher. The script writes down its arguments, and the test waits for that file
 * because the launcher runs detached.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "plugins/common/test_util.hpp"
#include "plugins/opener/url_open.hpp"
#include "test_support.hpp"

namespace host::plugins {
namespace {

TEST(Opener, OnlyWebAndMailAddressesAreAllowed) {
  struct Case {
    const char* url;
    bool ok;
  };
  const Case cases[] = {
      {"https://example.com/auth/google/"
       "start?device=app&loopback=http%3A%2F%2F127.0.0.1%3A5000%2Fcb",
       true},
      {"http://127.0.0.1:9940/hud/demo/", true},
      {"HTTPS://EXAMPLE.COM", true},
      {"mailto:support@example.com", true},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"JavaScript:alert(1)", false},
      {"data:text/html,hi", false},
      {"ftp://example.com", false},
      {"steam://run/730", false},
      {"/usr/bin/xterm", false},
      {"--help", false},
      {"http:", false},
      {"https:///path-only", false},
      {"https://example.com/a b", false},
      {"https://example.com/\nx", false},
      {"mailto:", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(check_url(c.url).ok(), c.ok) << c.url;
}

TEST(Opener, HandsTheAddressToTheLauncherAsOneArgument) {
  mokrel::testing::TempDir tmp;
  auto out = tmp / "argv.txt";
  auto launcher = tmp / "fake-open";
  {
    std::ofstream s(launcher);
    // printf repeats its format for each argument, so the file holds the argument count and then
    // the arguments, each followed by a bar. Writing to .part and renaming means the file is
    // complete as soon as it exists.
    s << "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" > " << out.string() << ".part && mv "
      << out.string() << ".part " << out.string() << "\n";
  }
  ::chmod(launcher.c_str(), 0755);
  // Pasted into a shell command, $(id) and the backquotes would be expanded and & and ; would
  // split the line, so an unchanged copy shows that no shell read it.
  const std::string url = "https://example.com/?a=1&b=$(id);c`x`";
  ASSERT_TRUE(open_url(url, launcher.string()).ok());
  // Waits about five seconds at most, 500 rounds of 10 ms.
  for (int i = 0; i < 500 && !std::filesystem::exists(out); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::ifstream in(out);
  std::stringstream ss;
  ss << in.rdbuf();
  EXPECT_EQ(ss.str(), "1|" + url + "|");
  // A refused address never starts the launcher.
  EXPECT_FALSE(open_url("file:///etc/passwd", launcher.string()).ok());
}

}  // namespace
}  // namespace host::plugins
