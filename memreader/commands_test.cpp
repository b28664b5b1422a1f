/*
 * Checks the stride parser on single lines, then how received bytes are cut into lines while a
 * CommandText carries the unfinished part from one call to the next.
 */
#include "commands.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace plovik {
namespace {

// Hands over each string as one receive and collects the strides in callback order; c belongs to
// the caller, so a partial line survives into the next feed.
std::vector<int> feed(CommandText& c, std::initializer_list<std::string> receives) {
  std::vector<int> strides;
  for (const std::string& r : receives) {
    take_command_bytes(c, r, [&](int n) { strides.push_back(n); });
  }
  return strides;
}

TEST(Commands, StrideLines) {
  struct Case {
    const char* line;
    int want;  // 0: ignored
  };
  const Case cases[] = {{"stride 8", 8},
                        {"stride16\r", 16},
                        {"stride \t 64 more", 64},
                        {"stride +3", 3},
                        {"stride 0", 0},
                        {"stride 65", 0},
                        {"stride -4", 0},
                        {"stride", 0},
                        {" stride 4", 0},
                        {"Stride 4", 0},
                        {"stride x4", 0},
                        {"stride 1", 1},
                        {"stride 99999999999999999999", 0}};
  for (const Case& c : cases) {
    int n = 0;
    EXPECT_EQ(parse_stride(c.line, n), c.want != 0) << c.line;
    if (c.want) {
      EXPECT_EQ(n, c.want) << c.line;
    }
  }
}

TEST(Commands, LinesAcrossReceives) {
  CommandText c;
  EXPECT_EQ(feed(c, {"stri", "de 8\r", "\n"}), std::vector<int>{8});
  EXPECT_EQ(c.text, "");
  EXPECT_EQ(feed(c, {"stride 2\nstride 3\nstride 5"}), (std::vector<int>{2, 3}));
  EXPECT_EQ(c.text, "stride 5");
  EXPECT_EQ(feed(c, {"00\n"}), std::vector<int>{});  // 500 is out of range
}

TEST(Commands, OverlongLineIsDroppedToItsLineFeed) {
  CommandText c;
  // The 1020 bytes fit, but the 8 of "stride 7" would make 1028, over the limit of 1024, so both
  // go and stride 9 starts clean.
  std::string junk(kMaxCommandText - 4, 'x');
  EXPECT_EQ(feed(c, {junk, "stride 7", "\nstride 9\n"}), std::vector<int>{9});
  EXPECT_LE(c.text.capacity(), 2 * kMaxCommandText);
  // A valid command opens this line, yet its 1032 bytes arrive at once and exceed the limit, so it
  // is never parsed.
  std::string start = "stride 6" + std::string(kMaxCommandText, ' ');
  EXPECT_EQ(feed(c, {start, "\n"}), std::vector<int>{});
  EXPECT_FALSE(c.discarding);
}

}  // namespace
}  // namespace plovik
