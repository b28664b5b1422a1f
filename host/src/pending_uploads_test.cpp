#include "pending_uploads.hpp"

#include <gtest/gtest.h>

namespace host {
namespace {

using Clock = PendingUploads::Clock;
using std::chrono::seconds;

std::vector<uint8_t> bytes(size_t n) { return std::vector<uint8_t>(n, 7); }

TEST(PendingUploads, TheMessageClaimsItsOwnCallsUploadsOnly) {
  PendingUploads u;
  Clock::time_point t0{};
  u.put("main", "7/bytes", bytes(10), t0);
  u.put("main", "7/unnamed", bytes(20), t0);  // no argument names it
  u.put("main", "8/bytes", bytes(30), t0);
  u.put("other", "7/bytes", bytes(40), t0);
  u.put("main", "70/bytes", bytes(50), t0);

  auto got = u.claim("main", 7, Json::parse(R"({"bytes":{"$blob":"bytes"},"ext":"png"})"));
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got["bytes"].size(), 10u);
  EXPECT_EQ(u.total_bytes(), 30u + 40u + 50u) << "call 7 of main is gone, claimed or not";

  // An argument sent as a plain array does not take the upload of the same key.
  EXPECT_TRUE(u.claim("main", 8, Json::parse(R"({"bytes":[1,2]})")).empty());
  EXPECT_EQ(u.total_bytes(), 40u + 50u);
}

TEST(PendingUploads, RefusedCallsReloadsAndTimeFreeTheBytes) {
  Clock::time_point t0{};
  struct Case {
    const char* what;
    void (*act)(PendingUploads&, Clock::time_point t0);
    size_t left;
  } cases[] = {
      {"the message of call 1 is refused",
       [](PendingUploads& u, Clock::time_point) { u.drop_call("main", 1); }, 200 + 300},
      {"the main page reloads",
       [](PendingUploads& u, Clock::time_point) { u.drop_window("main"); }, 300},
      {"just before their time",
       [](PendingUploads& u, Clock::time_point t) {
         EXPECT_EQ(u.expire(t + PendingUploads::kLifetime - seconds(1)),
                   t + PendingUploads::kLifetime);
       },
       100 + 200 + 300},
      {"once their time is up",
       [](PendingUploads& u, Clock::time_point t) {
         EXPECT_EQ(u.expire(t + PendingUploads::kLifetime), t + PendingUploads::kLifetime + seconds(5));
       },
       300},
      {"all expired",
       [](PendingUploads& u, Clock::time_point t) {
         EXPECT_EQ(u.expire(t + seconds(3600)), std::nullopt);
       },
       0},
  };
  for (const auto& c : cases) {
    PendingUploads u;
    u.put("main", "1/bytes", bytes(100), t0);
    u.put("main", "2/bytes", bytes(200), t0);
    u.put("hud-x", "1/bytes", bytes(300), t0 + seconds(5));
    c.act(u, t0);
    EXPECT_EQ(u.total_bytes(), c.left) << c.what;
  }
}

TEST(PendingUploads, ASecondUploadOfTheSameKeyReplacesTheFirst) {
  PendingUploads u;
  u.put("main", "3/bytes", bytes(100), Clock::time_point{});
  u.put("main", "3/bytes", bytes(5), Clock::time_point{});
  EXPECT_EQ(u.total_bytes(), 5u);
}

}  // namespace
}  // namespace host
