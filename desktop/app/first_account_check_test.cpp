#include "app/first_account_check.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace mokrel {
namespace {

TEST(FirstAccountCheck, AsksOnlyForASignInWithBothTokens) {
  struct Case {
    const char* name;
    Json auth;
    bool asks;
  };
  const Case cases[] = {
      {"both tokens", {{"accessToken", "a-1"}, {"refreshToken", "r-1"}}, true},
      {"no file's worth", Json::object(), false},
      {"access only", {{"accessToken", "a-1"}}, false},
      {"empty refresh", {{"accessToken", "a-1"}, {"refreshToken", ""}}, false},
      {"access not text", {{"accessToken", 7}, {"refreshToken", "r-1"}}, false},
      {"not an object", Json::array({"a-1", "r-1"}), false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(first_check_request(c.auth, "http://127.0.0.1:9950", "dev").has_value(), c.asks)
        << c.name;
}

TEST(FirstAccountCheck, SendsThePagesRequestWithTheStoredAccessToken) {
  auto r = first_check_request({{"accessToken", "a-1"}, {"refreshToken", "r-1"}},
                               "https://accounts.example/", "d3v1c3");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->url, "https://accounts.example/auth/me");
  using H = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(r->headers, (H{{"X-Mokrel-Device", "app"},
                           {"X-Mokrel-Device-Id", "d3v1c3"},
                           {"Authorization", "Bearer a-1"}}));
  // Without a device identifier the request goes without that header, as the page's does.
  auto bare =
      first_check_request({{"accessToken", "a-1"}, {"refreshToken", "r-1"}}, "http://h", "");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->headers.size(), 2u);
}

TEST(FirstAccountCheck, GivesItsAnswerOnceAndWaitsForIt) {
  const AccountRequest request{"http://h/auth/me", {}};
  {
    FirstAccountCheck check;
    EXPECT_TRUE(check.take().is_null()) << "nothing started";
  }
  {
    // The page asks before the reply is in: the call waits for it.
    std::promise<void> release;
    auto gate = release.get_future().share();
    FirstAccountCheck check;
    check.start(request,
                [gate](const AccountRequest&) -> std::variant<AccountReply, AccountFailure> {
                  gate.wait();
                  return AccountReply{200, R"({"user":{"id":"u1"}})"};
                });
    auto taken = std::async(std::launch::async, [&] { return check.take(); });
    EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    release.set_value();
    Json answer = taken.get();
    EXPECT_EQ(
        answer,
        (Json{{"url", "http://h/auth/me"}, {"status", 200}, {"body", R"({"user":{"id":"u1"}})"}}));
    EXPECT_TRUE(check.take().is_null()) << "a second page checks for itself";
  }
  {
    FirstAccountCheck check;
    check.start(request, [](const AccountRequest&) -> std::variant<AccountReply, AccountFailure> {
      return AccountFailure{"Connection refused", false};
    });
    EXPECT_EQ(
        check.take(),
        (Json{{"url", "http://h/auth/me"}, {"error", "Connection refused"}, {"timedOut", false}}));
  }
}

}  // namespace
}  // namespace mokrel
