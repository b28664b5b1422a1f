#include "app/first_account_check.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <sys/stat.h>

#include "test_support.hpp"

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

TEST(FirstAccountCheck, AnswersThePageWithTheReplyOrWhyThereWasNone) {
  const AccountRequest r{"http://h/auth/me", {}};
  struct Case {
    const char* name;
    std::variant<AccountReply, AccountFailure> outcome;
    Json answer;
  };
  const Case cases[] = {
      {"a reply", AccountReply{401, "{}"}, {{"url", r.url}, {"status", 401}, {"body", "{}"}}},
      {"no connection",
       AccountFailure{"Connection refused", AccountFailure::Transfer},
       {{"url", r.url}, {"error", "Connection refused"}, {"timedOut", false}}},
      {"the time limit",
       AccountFailure{"Timeout was reached", AccountFailure::TimedOut},
       {{"url", r.url}, {"error", "Timeout was reached"}, {"timedOut", true}}},
      // The service did answer: the page asks again itself rather than call it unreachable.
      {"a reply over the cap", AccountFailure{"too large", AccountFailure::TooLarge}, nullptr},
  };
  for (const auto& c : cases) EXPECT_EQ(answer_of(r, c.outcome), c.answer) << c.name;
}

TEST(FirstAccountCheck, GivesItsAnswerOnceAndWaitsForIt) {
  {
    FirstAccountCheck check;
    EXPECT_TRUE(check.take().is_null()) << "nothing started";
  }
  // The page asks before the answer is in: the call waits for it.
  std::promise<void> release;
  auto gate = release.get_future().share();
  FirstAccountCheck check;
  check.start([gate]() -> Json {
    gate.wait();
    return {{"url", "http://h/auth/me"}, {"status", 200}, {"body", "{}"}};
  });
  auto taken = std::async(std::launch::async, [&] { return check.take(); });
  EXPECT_EQ(taken.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
  release.set_value();
  EXPECT_EQ(taken.get(), (Json{{"url", "http://h/auth/me"}, {"status", 200}, {"body", "{}"}}));
  EXPECT_TRUE(check.take().is_null()) << "a second page checks for itself";
}

TEST(FirstAccountCheck, ReadsOnlyARegularAuthFile) {
  // A named pipe in its place would block whoever reads it: the check answers null at once and
  // leaves the file to the page.
  mokrel::testing::TempDir dir;
  auto fifo = dir.path() / "auth.json";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  FirstAccountCheck& check = first_account_check();
  start_first_account_check(fifo, "http://127.0.0.1:1", "agent");
  EXPECT_TRUE(check.take().is_null());
}

}  // namespace
}  // namespace mokrel
