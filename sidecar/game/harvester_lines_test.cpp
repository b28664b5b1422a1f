/*
 * Pins down how a byte stream becomes harvester messages: lines are joined across arbitrary read
 * boundaries, overlong ones vanish, whole lines are sorted into kinds, and a connection's first
 * bytes tell HTTP from the reader's JSON. The splitter tests feed one LineSplitter several times,
 * because its pending bytes and its dropped count carry over from call to call.
 */
#include "game/harvester_lines.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace tavrel {
namespace {

std::vector<std::string> feed_all(LineSplitter& s, std::initializer_list<std::string_view> chunks) {
  std::vector<std::string> out;
  for (auto c : chunks) s.feed(c, [&](std::string_view l) { out.emplace_back(l); });
  return out;
}

TEST(LineSplitter, JoinsLinesSplitAcrossReads) {
  LineSplitter s;
  // The lone line feed after "\r\n" ends an empty line, which is handed out as well. "x" has no
  // line feed yet, so it stays pending until the next feed completes it as "xy".
  EXPECT_EQ(feed_all(s, {"{\"he", "llo\":1}\n{\"tk\"", ":1}\r\n\n", "x"}),
            (std::vector<std::string>{"{\"hello\":1}", "{\"tk\":1}", ""}));
  EXPECT_EQ(feed_all(s, {"y\n"}), std::vector<std::string>{"xy"});
}

TEST(LineSplitter, DropsAnOverlongLineWholeAndGoesOn) {
  LineSplitter s(8);
  EXPECT_EQ(feed_all(s, {"0123456789", "abc", "\nok\n"}), std::vector<std::string>{"ok"});
  // "0123" fits the cap of 8 by itself, but "45678" brings the line to 9 bytes, so pending bytes
  // count towards the cap. The count rises once per dropped line, not per chunk.
  EXPECT_EQ(feed_all(s, {"0123", "45678\nnext\n"}), std::vector<std::string>{"next"});
  EXPECT_EQ(s.dropped(), 2u);
}

TEST(HarvesterLine, Kinds) {
  auto hello = parse_harvester_line(
      R"({"hello":1,"version":1,"gameBuild":14108,"offsetsBuild":-9223372036854775808,"missing":"a, b"})");
  ASSERT_EQ(hello.kind, HarvesterKind::hello);
  EXPECT_EQ(hello.hello.game_build, 14108);
  EXPECT_EQ(hello.hello.offsets_build, INT64_MIN);
  EXPECT_EQ(hello.hello.missing, "a, b");
  auto tick = parse_harvester_line(R"({"tk":100,"pov":1,"p":[]})");
  EXPECT_EQ(tick.kind, HarvesterKind::tick);
  EXPECT_EQ(tick.tick, 100);
  EXPECT_EQ(parse_harvester_line(R"({"roster":[]})").kind, HarvesterKind::roster);
  EXPECT_EQ(parse_harvester_line(R"({"other":1})").kind, HarvesterKind::other);
  for (std::string_view bad : std::initializer_list<std::string_view>{
           "", "garbage", "[1]", "{\"tk\":", std::string_view("\xff\xfe", 2)})
    EXPECT_EQ(parse_harvester_line(bad).kind, HarvesterKind::invalid) << bad;
}

TEST(ReaderPortOpening, AnHttpRequestLineIsToldFromTheReadersJson) {
  struct Case {
    std::string_view bytes;
    Opening opening;
  } cases[] = {
      {"POST / HTTP/1.1\r\n", Opening::http},
      {"GET /", Opening::http},
      {"OPTIONS * HTTP/1.1", Opening::http},
      {"PRI * HTTP/2.0", Opening::http},
      {"M-SEARCH * HTTP/1.1", Opening::http},
      {"{\"hello\":1}\n", Opening::reader},
      {"{\"tk\":4", Opening::reader},
      {"\n{\"tk\":1}", Opening::reader},
      {" GET", Opening::reader},
      {"", Opening::need_more},
      {"POS", Opening::need_more},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZ", Opening::reader},  // longer than any method
  };
  for (const auto& c : cases) EXPECT_EQ(classify_opening(c.bytes), c.opening) << c.bytes;
}

}  // namespace
}  // namespace tavrel
