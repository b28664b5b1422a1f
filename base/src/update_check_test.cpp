/*
 * Checks version ordering, endpoint filling and the reading of update replies. The replies cover
 * the three outcomes a caller must handle: nothing newer, an update with its details, and a
 * refusal with a particular error code. All input is literal text, so no server is needed.
 */
#include "base/update_check.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/error_codes.hpp"
#include "minisign_test_key.hpp"

namespace mokrel {
namespace {

using testing::b64;

TEST(UpdateCheck, VersionsAndReplies) {
  struct V {
    const char* a;
    const char* b;
    // Only the sign of the result is compared, not its size.
    int sign;
  };
  const V versions[] = {
      {"1.1.1", "1.1.1", 0}, {"1.2.0", "1.1.9", 1},       {"1.10.0", "1.9.2", 1},
      {"v1.2", "1.2.0", 0},  {"1.2.0-beta", "1.2.0", -1}, {"1.2.0-beta.2", "1.2.0-beta.10", -1},
      {"2", "10", -1}};
  for (const auto& v : versions) {
    int c = compare_versions(v.a, v.b);
    EXPECT_EQ((c > 0) - (c < 0), v.sign) << v.a << " vs " << v.b;
  }
  EXPECT_EQ(
      fill_endpoint("https://h/updates/{{target}}/{{current_version}}", "linux-x86_64", "1.1.1"),
      "https://h/updates/linux-x86_64/1.1.1");

  // Has the line layout of a signature but no real contents: the reply parser decodes the base64
  // and does not verify.
  const std::string sig = b64("untrusted comment: x\nAAAA\ntrusted comment: y\nAAAA\n");
  auto none = parse_update_reply(204, "", "1.1.1", "linux-x86_64");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  // A valid reply offering an older version is no error; it yields an empty optional.
  auto older = parse_update_reply(
      200, R"({"version":"1.1.0","url":"u","signature":")" + sig + "\"}", "1.1.1", "t");
  ASSERT_TRUE(older.ok());
  EXPECT_FALSE(older->has_value());
  // Without a platforms object the top-level fields are used and the target "t" plays no part.
  auto flat = parse_update_reply(
      200, R"({"version":"1.2.0","notes":"n","url":"u","signature":")" + sig + "\"}", "1.1.1", "t");
  ASSERT_TRUE(flat.ok() && flat->has_value());
  EXPECT_EQ((*flat)->notes, "n");
  EXPECT_FALSE((*flat)->date.has_value());
  // Here address and signature exist only inside the entry for "t".
  auto per_target = parse_update_reply(
      200, R"({"version":"1.2.0","platforms":{"t":{"url":"u2","signature":")" + sig + "\"}}}",
      "1.1.1", "t");
  ASSERT_TRUE(per_target.ok() && per_target->has_value());
  EXPECT_EQ((*per_target)->url, "u2");
  // A service that cannot serve now, a reply the program can't use, and one without a build
  // for this system, are told apart.
  struct Refused {
    long status;
    std::string body;
    const char* code;
  };
  // 599 and 600 mark the upper edge of the outage range. 404, 429 and 302 lie outside it and count
  // as unusable replies.
  for (const auto& [status, body, code] : std::vector<Refused>{
           {500, "oops", codes::kUpdateServiceUnavailable},
           {503, "<html>down for maintenance</html>", codes::kUpdateServiceUnavailable},
           {599, "", codes::kUpdateServiceUnavailable},
           {404, "missing", codes::kUpdateReplyInvalid},
           {429, "slow down", codes::kUpdateReplyInvalid},
           {302, "", codes::kUpdateReplyInvalid},
           {600, "", codes::kUpdateReplyInvalid},
           {200, "not json", codes::kUpdateReplyInvalid},
           {200, R"({"version":"1.2.0","url":"u"})", codes::kUpdateReplyInvalid},
           {200, R"({"version":"1.2.0","platforms":{"other":{}}})", codes::kUpdateNoDownload}}) {
    auto r = parse_update_reply(status, body, "1.1.1", "t");
    ASSERT_FALSE(r.ok()) << status << " " << body;
    EXPECT_EQ(r.failure().code, code) << status << " " << body;
    // The string_view makes this compare the text of the codes and not two pointers.
    if (code == std::string_view(codes::kUpdateServiceUnavailable))
      EXPECT_EQ(r.failure().values, (ErrorValues{{"status", std::to_string(status)}}));
  }
}

}  // namespace
}  // namespace mokrel
