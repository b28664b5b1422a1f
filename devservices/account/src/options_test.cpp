/*
 * Checks that parse_options keeps its defaults, takes each override, and names the offending
 * option when it refuses. It works on plain argument lists and never touches the paths it passes.
 */
#include "options.hpp"

#include <gtest/gtest.h>

namespace account {
namespace {

TEST(AccountOptions, ArgumentsAndDefaults) {
  auto o = parse_options({}, "/home/u/.local/share/mokrel-account", "/build/devkeys/update.key");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->port, 9950);
  EXPECT_EQ(o->data_dir, "/home/u/.local/share/mokrel-account");
  EXPECT_FALSE(o->test_controls);

  o = parse_options({"--data", "/tmp/d", "--port", "0", "--test-controls", "--update-key", "/k"},
                    "/x", "/y");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->data_dir, "/tmp/d");
  EXPECT_EQ(o->port, 0);
  EXPECT_TRUE(o->test_controls);
  EXPECT_EQ(o->update_key, "/k");
  EXPECT_TRUE(o->ice_servers.empty());

  // The repeated option must keep both addresses, in the order given.
  o = parse_options({"--ice-server", "stun:127.0.0.1:3478", "--ice-server", "turn:127.0.0.1:3478"},
                    "/x", "/y");
  ASSERT_TRUE(o);
  EXPECT_EQ(o->ice_servers,
            (std::vector<std::string>{"stun:127.0.0.1:3478", "turn:127.0.0.1:3478"}));

  // Each error is only the start of the expected text, so the wording after it can change. The two
  // ports fail for different reasons: 70000 is out of range, -1 is not all digits.
  struct Bad {
    std::vector<std::string> args;
    const char* error;
  } bad[] = {
      {{"--port", "70000"}, "--port needs a number"},
      {{"--port", "-1"}, "--port needs a number"},
      {{"--data"}, "--data needs a value"},
      {{"--verbose"}, "unknown argument --verbose"},
      {{"--ice-server", "http://127.0.0.1"}, "--ice-server needs a stun:"},
  };
  for (auto& b : bad) {
    auto r = parse_options(b.args, "/x", "/y");
    ASSERT_FALSE(r) << b.error;
    EXPECT_NE(r.error().find(b.error), std::string::npos) << r.error();
  }
  EXPECT_FALSE(parse_options({}, "", "/y"));  // nowhere to keep the store
}

}  // namespace
}  // namespace account
