#include "serverkit/network_json.hpp"

#include <gtest/gtest.h>

namespace serverkit {
namespace {

TEST(NetworkJson, RefusesNestingDeeperThanTheLimitFromTheTextAlone) {
  auto deep = [](std::size_t n) { return std::string(n, '[') + std::string(n, ']'); };
  struct Case {
    std::string text;
    bool within;
  } cases[] = {
      {"", true},
      {"{}", true},
      {deep(64), true},
      {deep(65), false},
      {"{\"a\":" + deep(63) + "}", true},
      {"{\"a\":" + deep(64) + "}", false},
      // Brackets inside strings, escaped quotes among them, are text.
      {"[\"" + std::string(100, '[') + "\"]", true},
      {"[\"\\\"" + std::string(100, '{') + "\"]", true},
      {"[\"\\\\\"" + deep(70) + "]", false},
      // Closing brackets never make room below zero.
      {std::string(100, ']') + deep(65), false},
      // Unclosed: what was opened counts.
      {std::string(65, '['), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(json_depth_within(c.text), c.within) << c.text.substr(0, 80);
}

TEST(NetworkJson, ParsesWhatIsWithinAndDiscardsTheRest) {
  EXPECT_EQ(parse_network_json(R"({"a":[1,{"b":2}]})")["a"][1]["b"], 2);
  EXPECT_TRUE(parse_network_json("{").is_discarded());
  EXPECT_TRUE(parse_network_json(std::string(60000, '[') + std::string(60000, ']')).is_discarded());
}

}  // namespace
}  // namespace serverkit
