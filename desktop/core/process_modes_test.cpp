/*
 * Pins the mode choice and the port parsing with two tables, including odd inputs whose results
 * follow from simple matching rather than from real option parsing.
 */
#include "core/process_modes.hpp"

#include <gtest/gtest.h>

using namespace mokrel;

TEST(ProcessModes, ChoiceTable) {
  // A value is simply the next element, even when it looks like a flag: "--overlay-slug
  // --overlay-port" gives the slug "--overlay-port", and the port flag, now last, has no value and
  // leaves 9940. Of repeated flags the first counts.
  struct Case {
    std::vector<std::string> args;  // after the program path
    Mode mode;
    std::string slug;
    uint16_t port;
  } cases[] = {
      {{}, Mode::Main, "", 9940},
      {{"--toolkit", "--overlay", "--overlay-slug", "x"}, Mode::Toolkit, "", 9940},
      {{"--overlay", "--overlay-slug", "--toolkit"}, Mode::Toolkit, "", 9940},
      {{"--toolkit", "--toolkit-port", "7000"}, Mode::Toolkit, "", 7000},
      {{"--overlay"}, Mode::Overlay, "", 9940},
      {{"--overlay", "--overlay-slug", "--overlay-port"}, Mode::Overlay, "--overlay-port", 9940},
      {{"--overlay", "--overlay-slug", "hud", "--overlay-port", "8000"},
       Mode::Overlay,
       "hud",
       8000},
      {{"--overlay", "--overlay-port", "7000", "--overlay-port", "8000"}, Mode::Overlay, "", 7000},
      {{"--overlay-slug", "x", "--overlay-port", "1"}, Mode::Main, "", 9940},
      {{"--Toolkit"}, Mode::Main, "", 9940},
      {{"--toolkit=1"}, Mode::Main, "", 9940},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"mokrel_desktop"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ModeChoice m = choose_mode(args);
    std::string shown;
    for (auto& a : c.args) shown += a + " ";
    EXPECT_EQ(m.mode, c.mode) << shown;
    EXPECT_EQ(m.slug, c.slug) << shown;
    EXPECT_EQ(m.port, c.port) << shown;
  }
}

TEST(ProcessModes, PortParsing) {
  // 9940 is also the fallback, so the "09940" row cannot tell parsing from refusal; "00080" giving
  // 80 is the row that proves leading zeros are accepted.
  struct Case {
    const char* text;
    uint16_t port;
  } cases[] = {
      {"+8080", 8080},
      {"8080x", 9940},
      {"-1", 9940},
      {"65536", 9940},
      {"65535", 65535},
      {"", 9940},
      {"+", 9940},
      {"-", 9940},
      {"00080", 80},
      {"0", 0},
      {"09940", 9940},
      {" 80", 9940},
      {"99999999999999999999", 9940},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_port(c.text), c.port) << c.text;
}
